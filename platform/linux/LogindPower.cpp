/*
 * Follows suspend and resume through systemd-logind on the system bus without ever blocking: the
 * bus descriptor and time-out are handed to the caller's poll through AddWait, and Process runs
 * the bus callbacks. A PrepareForSleep signal records whether sleep is announced and queues
 * Suspend or Resume into the vector Process was given. A delay inhibitor is requested
 * asynchronously; its duplicated descriptor keeps logind waiting until SuspendStepDone closes it,
 * and the resume signal requests a new one. A failing bus is disconnected, after which only
 * Connect makes it work again.
 */
#include "platform/linux/LogindPower.h"

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

const char kLogind[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";

std::uint64_t MonotonicMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds on the monotonic clock, the unit and clock in which sd_bus_get_timeout reports
    // its deadline.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

LogindPower::~LogindPower() { Disconnect(); }

bool LogindPower::Connect()
{
    // Calling it again while connected does nothing and succeeds.
    if (m_bus)
        return true;
    if (::sd_bus_open_system(&m_bus) < 0) {
        m_bus = nullptr;
        return false;
    }
    // Asynchronous throughout: a bus that is slow to answer never holds up the start.
    if (::sd_bus_match_signal_async(m_bus, &m_match, kLogind, kLogindPath, kLogindManager, "PrepareForSleep",
                                    &LogindPower::OnPrepareForSleep, nullptr, this) < 0) {
        Disconnect();
        return false;
    }
    // The delay is requested right away, so that one is already held when the first suspend comes.
    TakeSleepDelay();
    return true;
}

void LogindPower::Disconnect()
{
    // The delay goes first, then the slots before the bus they belong to; each unref returns null,
    // so the members are reset and a later call, such as the destructor's, does nothing.
    ReleaseSleepDelay();
    m_inhibitCall = ::sd_bus_slot_unref(m_inhibitCall);
    m_match = ::sd_bus_slot_unref(m_match);
    m_bus = ::sd_bus_flush_close_unref(m_bus);
}

int LogindPower::AddWait(std::vector<pollfd>& fds, bool forReadingOnly) const
{
    if (!m_bus)
        return -1;
    const int events = forReadingOnly ? POLLIN : ::sd_bus_get_events(m_bus);
    const int fd = ::sd_bus_get_fd(m_bus);
    if (fd < 0 || events < 0)
        return -1;
    fds.push_back(pollfd{fd, static_cast<short>(events), 0});
    // For reading only there is no bus time-out, so the caller's own time-out applies.
    if (forReadingOnly)
        return -1;
    std::uint64_t until = 0;
    // UINT64_MAX means the bus has no deadline.
    if (::sd_bus_get_timeout(m_bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    const std::uint64_t now = MonotonicMicroseconds();
    if (until <= now)
        return 0;
    // Rounded up, so poll never wakes before the deadline: 1500 microseconds left becomes 2 ms.
    const std::uint64_t milliseconds = (until - now + 999) / 1000;
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

void LogindPower::Process(std::vector<Notice>& notices)
{
    if (!m_bus)
        return;
    // Callbacks append only while this is set, so signals handled outside Process produce no
    // notices.
    m_sink = &notices;
    int result;
    // sd_bus_process handles one item per call; it is repeated until it reports nothing left (0)
    // or an error.
    while ((result = ::sd_bus_process(m_bus, nullptr)) > 0) {
    }
    m_sink = nullptr;
    if (result < 0)
        Disconnect(); // the bus went away; the signals remain
}

void LogindPower::SuspendStepDone()
{
    // Before sleep has been announced the delay is kept, so the next suspend is still held up.
    if (m_sleepAnnounced)
        ReleaseSleepDelay();
}

int LogindPower::OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*)
{
    auto* power = static_cast<LogindPower*>(self);
    int sleeping = 0;
    if (::sd_bus_message_read(message, "b", &sleeping) < 0)
        return 0;
    // The signal carries one boolean: true when the machine is about to sleep, false after it
    // resumed.
    power->m_sleepAnnounced = sleeping != 0;
    if (power->m_sink)
        power->m_sink->push_back(sleeping ? Notice::Suspend : Notice::Resume);
    if (!sleeping)
        power->TakeSleepDelay();
    return 0;
}

void LogindPower::TakeSleepDelay()
{
    // Only one delay or pending request at a time; logind waits until the descriptor is closed or
    // its own delay limit has passed.
    if (!m_bus || m_delayFd >= 0 || m_inhibitCall)
        return;
    ::sd_bus_call_method_async(m_bus, &m_inhibitCall, kLogind, kLogindPath, kLogindManager, "Inhibit",
                               &LogindPower::OnInhibitReply, this, "ssss", "sleep", "VORoziver",
                               "Saving the service-life data", "delay");
}

int LogindPower::OnInhibitReply(sd_bus_message* message, void* self, sd_bus_error*)
{
    auto* power = static_cast<LogindPower*>(self);
    // Freed first, so TakeSleepDelay may ask again later whatever this reply holds.
    power->m_inhibitCall = ::sd_bus_slot_unref(power->m_inhibitCall);
    if (::sd_bus_message_is_method_error(message, nullptr))
        return 0; // no logind, or not allowed: suspend is then not delayed
    int fd = -1;
    if (::sd_bus_message_read(message, "h", &fd) < 0 || fd < 0)
        return 0;
    // The message owns its descriptor; the inhibitor lasts as long as our copy is open.
    power->m_delayFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (power->m_sleepAnnounced)
        power->ReleaseSleepDelay(); // a reply that came after the machine began to go to sleep
    return 0;
}

void LogindPower::ReleaseSleepDelay()
{
    if (m_delayFd >= 0)
        ::close(m_delayFd);
    m_delayFd = -1;
}

} // namespace platform
