/*
 * Runs the user-interface thread's loop for the hidden main window. Each pass delivers the notices
 * gathered by the one NoticeSources as window calls, runs a timer tick only when none came, and
 * otherwise sleeps in poll. The loop returns 0 once the window is gone, as after End destroys it.
 */
#include "platform/MessageLoop.h"

#include "platform/linux/NoticeSources.h"

#include <cerrno>
#include <poll.h>
#include <vector>

namespace platform {
namespace {

void Deliver(HiddenWindow& window, Notice notice)
{
    switch (notice) {
    case Notice::End:
        window.DestroyWindow();
        break;
    case Notice::Suspend:
        window.WindowProc(kMsgPowerBroadcast, kPowerEventSuspend, 0);
        break;
    case Notice::Resume:
        window.WindowProc(kMsgPowerBroadcast, kPowerEventResumeSuspend, 0);
        break;
    }
}

void WaitForWork(HiddenWindow& window)
{
    std::vector<pollfd> fds;
    // False asks for all waits. The time-out returned is kept even when the timer descriptor is
    // added.
    const int timeout = NoticeSources::Instance().AddWaits(fds, false);
    if (window.IsTimerRunning() && window.TimerHandle() >= 0)
        fds.push_back(pollfd{window.TimerHandle(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        ::poll(nullptr, 0, kTimerMinimumPeriod); // never spin on a failing wait
}

} // namespace

void InitMessageQueue() { NoticeSources::Instance().Start(); }

int RunMessageLoop(HiddenWindow& mainWindow)
{
    NoticeSources& sources = NoticeSources::Instance();
    // Notices go before ticks, as a window's queue hands out timer messages last.
    while (mainWindow.IsWindow()) {
        bool delivered = false;
        for (Notice notice : sources.TakeNotices()) {
            delivered = true;
            // Once End has destroyed the window, later notices in the same batch are skipped.
            if (mainWindow.IsWindow())
                Deliver(mainWindow, notice);
        }
        if (!mainWindow.IsWindow())
            break;
        if (!delivered && mainWindow.TakeTimerTick()) {
            mainWindow.OnTimer(mainWindow.TimerId());
            continue;
        }
        if (!delivered)
            WaitForWork(mainWindow);
    }
    return 0;
}

} // namespace platform
