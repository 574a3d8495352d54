/*
 * Gives a window-like object with no visible window: Create and DestroyWindow track whether it
 * exists and call the OnCreate and OnDestroy hooks, whose defaults do nothing. It keeps one
 * periodic timer, backed by a timer descriptor created on first SetTimer and exposed through
 * TimerHandle so a message loop can poll it. TakeTimerTick consumes the expirations that have
 * built up. SleepUnlessNotified and SuspendStepDone reach the shared NoticeSources only once they
 * have been started.
 */
#include "platform/HiddenWindow.h"

#include "platform/linux/NoticeSources.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The first expiry and the interval are both one period: 1500 ms becomes 1 s and 500000000 ns.
itimerspec Periodic(std::uint32_t milliseconds)
{
    timespec period{};
    period.tv_sec = static_cast<time_t>(milliseconds / 1000);
    period.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return itimerspec{period, period};
}

// The monotonic clock keeps deadlines steady when the wall clock is changed.
std::int64_t MonotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// The timer is a timer descriptor the message loop polls.
struct HiddenWindow::Native {
    // Stays -1 until the first SetTimer; the descriptor is then reused for every later timer.
    int timerFd = -1;
};

HiddenWindow::HiddenWindow() : m_native(std::make_unique<Native>()) {}

HiddenWindow::~HiddenWindow()
{
    // Only the descriptor is closed here; OnDestroy is not called by the destructor.
    if (m_native->timerFd >= 0)
        ::close(m_native->timerFd);
}

int HiddenWindow::TimerHandle() const { return m_native->timerFd; }

bool HiddenWindow::Create(const std::string& title)
{
    if (m_exists)
        return false;
    // Marked as existing before OnCreate, so that a failing OnCreate goes through DestroyWindow
    // and gets OnDestroy and the timer stop.
    m_exists = true;
    m_title = title;
    if (OnCreate() == -1) {
        DestroyWindow();
        return false;
    }
    return true;
}

void HiddenWindow::DestroyWindow()
{
    if (!m_exists)
        return;
    OnDestroy();
    KillTimer(m_timerId);
    m_exists = false;
}

bool HiddenWindow::SetTimer(unsigned id, std::uint32_t periodMs)
{
    if (m_native->timerFd < 0)
        m_native->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_native->timerFd < 0)
        return false;
    // A request outside the limits is moved to the nearer of kTimerMinimumPeriod and
    // kTimerMaximumPeriod.
    const std::uint32_t period = std::clamp(periodMs, kTimerMinimumPeriod, kTimerMaximumPeriod);
    const itimerspec schedule = Periodic(period);
    if (::timerfd_settime(m_native->timerFd, 0, &schedule, nullptr) != 0)
        return false;
    // Only one timer exists: a new id replaces the old, so KillTimer with the old id then does
    // nothing.
    m_timerId = id;
    m_timerPeriod = period;
    m_timerRunning = true;
    return true;
}

void HiddenWindow::KillTimer(unsigned id)
{
    if (!m_timerRunning || id != m_timerId)
        return;
    // An all-zero schedule disarms the timer descriptor.
    const itimerspec stopped{};
    if (m_native->timerFd >= 0)
        ::timerfd_settime(m_native->timerFd, 0, &stopped, nullptr);
    m_timerRunning = false;
}

bool HiddenWindow::TakeTimerTick()
{
    if (!m_timerRunning || m_native->timerFd < 0)
        return false;
    std::uint64_t expiries = 0;
    ssize_t n;
    do
        n = ::read(m_native->timerFd, &expiries, sizeof expiries);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof expiries) && expiries > 0;
}

void HiddenWindow::SleepUnlessNotified(std::int64_t milliseconds)
{
    // A negative wait counts as zero; the remaining time is recomputed each round so an early
    // return of poll, such as a signal, keeps waiting until the deadline. With no sources started,
    // poll simply sleeps.
    const std::int64_t deadline = MonotonicMilliseconds() + std::max<std::int64_t>(milliseconds, 0);
    for (;;) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return;
        std::vector<pollfd> fds;
        if (NoticeSources::Instance().IsStarted())
            NoticeSources::Instance().AddWaits(fds, true);
        const int timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        // Any readable notice source ends the sleep early.
        if (ready > 0)
            return;
    }
}

void HiddenWindow::SuspendStepDone()
{
    if (NoticeSources::Instance().IsStarted())
        NoticeSources::Instance().SuspendStepDone();
}

int HiddenWindow::OnCreate() { return 0; }

void HiddenWindow::OnTimer(unsigned) {}

void HiddenWindow::OnDestroy() {}

std::intptr_t HiddenWindow::WindowProc(unsigned, std::uintptr_t, std::intptr_t) { return 0; }

} // namespace platform
