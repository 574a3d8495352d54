// The loop's one timer as the client sees it, the same on every platform: the period held
// within the loop's bounds, and what runs; the system's timer itself is each platform's.
#include "platform/MainLoop.h"

#include <algorithm>

namespace platform {

bool MainLoop::ArmTimer(std::uint32_t periodMs)
{
    const std::uint32_t period = std::clamp(periodMs, kTimerMinimumPeriod, kTimerMaximumPeriod);
    if (!SetSystemTimer(period))
        return false;
    m_timerPeriod = period;
    m_timerRunning = true;
    return true;
}

void MainLoop::StopTimer()
{
    if (!m_timerRunning)
        return;
    KillSystemTimer();
    m_timerRunning = false;
}

} // namespace platform
