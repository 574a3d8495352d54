/*
 * Runs the service: Start hands the loop to the client, and Run then repeats until End, delivering
 * the notices taken from the shared NoticeSources before any timer tick. When there is neither a
 * notice nor a tick, it polls the notice sources and the timer descriptor together, using the
 * time-out the sources ask for. End reports to the client and stops the timer; Run checks
 * m_running between steps, so a notice or client call can end the loop. The timer is a
 * non-blocking timer descriptor made on first use and closed on destruction.
 */
#include "platform/MainLoop.h"

#include "platform/ServiceManager.h"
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

// Both the first expiry and the interval are one period: 2500 ms becomes 2 s and 500000000 ns.
itimerspec Periodic(std::uint32_t milliseconds)
{
    timespec period{};
    period.tv_sec = static_cast<time_t>(milliseconds / 1000);
    period.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return itimerspec{period, period};
}

std::int64_t MonotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// The timer is a timer descriptor that the loop polls beside the notice sources.
struct MainLoop::Native {
    int timerFd = -1;
};

// Starts the shared notice sources; until then SleepUnlessNotified and SuspendStepDone leave them
// alone.
void PrepareNotices() { NoticeSources::Instance().Start(); }

MainLoop::MainLoop(LoopClient& client) : m_client(client), m_native(std::make_unique<Native>()) {}

MainLoop::~MainLoop()
{
    if (m_native->timerFd >= 0)
        ::close(m_native->timerFd);
}

bool MainLoop::Start(const std::string&)
{
    if (m_running)
        return false;
    // Set before the client starts, so that a failing start goes through End and the client gets
    // its End call.
    m_running = true;
    if (!m_client.Start(*this)) {
        End();
        return false;
    }
    return true;
}

void MainLoop::End()
{
    if (!m_running)
        return;
    // The client is told first, then the timer stops; a second End finds m_running false and does
    // nothing.
    m_client.End();
    StopTimer();
    m_running = false;
}

// The period is used as given here, with no clamping.
bool MainLoop::SetSystemTimer(std::uint32_t period)
{
    if (m_native->timerFd < 0)
        m_native->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_native->timerFd < 0)
        return false;
    const itimerspec schedule = Periodic(period);
    return ::timerfd_settime(m_native->timerFd, 0, &schedule, nullptr) == 0;
}

void MainLoop::KillSystemTimer()
{
    const itimerspec stopped{};
    if (m_native->timerFd >= 0)
        ::timerfd_settime(m_native->timerFd, 0, &stopped, nullptr);
}

bool MainLoop::TakeTimerTick()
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

void MainLoop::SleepUnlessNotified(std::int64_t milliseconds)
{
    // A negative wait counts as zero, and the time left is recomputed each round so an early
    // return of poll keeps waiting until the deadline.
    const std::int64_t deadline = MonotonicMilliseconds() + std::max<std::int64_t>(milliseconds, 0);
    for (;;) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return;
        std::vector<pollfd> fds;
        if (NoticeSources::Instance().IsStarted())
            NoticeSources::Instance().AddWaits(fds, true);
        const int timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        if (::poll(fds.data(), fds.size(), timeout) > 0)
            return;
    }
}

void MainLoop::SuspendStepDone()
{
    if (NoticeSources::Instance().IsStarted())
        NoticeSources::Instance().SuspendStepDone();
}

namespace {

void Deliver(MainLoop& loop, LoopClient& client, Notice notice)
{
    switch (notice) {
    case Notice::End: loop.End(); break;
    case Notice::Suspend: client.Suspend(); break;
    case Notice::Resume: client.Resume(); break;
    case Notice::Reload:
        // The service manager shows the unit reloading until the client has taken the
        // settings up again (or kept the ones it runs with).
        ReportServiceReloading();
        // The client reload runs between the two reports, so the service manager sees the reload
        // as finished only when Reload returns.
        client.Reload();
        ReportServiceReloaded();
        break;
    }
}

void WaitForWork(int timerFd)
{
    std::vector<pollfd> fds;
    // The time-out comes from the notice sources; a negative value makes poll wait until a
    // descriptor is ready.
    const int timeout = NoticeSources::Instance().AddWaits(fds, false);
    // The timer descriptor is watched only while a timer runs, so a stopped timer never wakes the
    // wait.
    if (timerFd >= 0)
        fds.push_back(pollfd{timerFd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        ::poll(nullptr, 0, kTimerMinimumPeriod); // never spin on a failing wait
}

} // namespace

int MainLoop::Run()
{
    NoticeSources& sources = NoticeSources::Instance();
    // Notices go before ticks, so that the end or a suspend never waits behind a tick.
    while (m_running) {
        bool delivered = false;
        for (Notice notice : sources.TakeNotices()) {
            delivered = true;
            // Once a notice has ended the loop, the rest of that batch is dropped.
            if (m_running)
                Deliver(*this, m_client, notice);
        }
        if (!m_running)
            break;
        // Another round follows at once, so newly arrived notices are also taken before any tick.
        if (delivered)
            continue;
        if (TakeTimerTick())
            m_client.Tick();
        else
            WaitForWork(m_timerRunning ? m_native->timerFd : -1);
    }
    return 0;
}

} // namespace platform
