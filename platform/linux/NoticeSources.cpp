/*
 * Gathers the process's notices. Start blocks the end and power signals and reads them through a
 * nonblocking signalfd. AddWaits hands that descriptor and logind's to a poll caller, and
 * TakeNotices drains the signals first, then adds logind's notices.
 */
#include "platform/linux/NoticeSources.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {
namespace {

sigset_t NoticeSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&set, signal);
    return set;
}

} // namespace

NoticeSources& NoticeSources::Instance()
{
    // The first call builds the only instance, since the constructor is private.
    static NoticeSources sources;
    return sources;
}

void NoticeSources::Start()
{
    if (m_started)
        return;
    m_started = true;
    const sigset_t set = NoticeSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // On failure m_signalFd stays negative, so AddWaits and ReadSignals skip it.
    if (m_signalFd < 0)
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // held signals nobody reads would never end the program
    m_power.Connect();
}

int NoticeSources::AddWaits(std::vector<pollfd>& fds, bool forReadingOnly)
{
    if (m_signalFd >= 0)
        fds.push_back(pollfd{m_signalFd, POLLIN, 0});
    return m_power.AddWait(fds, forReadingOnly);
}

void NoticeSources::ReadSignals(std::vector<Notice>& notices)
{
    if (m_signalFd < 0)
        return;
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(m_signalFd, &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        // A nonblocking read returns -1 once nothing is left, and a short read also ends the
        // drain.
        if (n != static_cast<ssize_t>(sizeof info))
            return;
        // SIGTERM and SIGINT, the remaining signals in the set, become End.
        if (info.ssi_signo == SIGUSR1)
            notices.push_back(Notice::Suspend);
        else if (info.ssi_signo == SIGUSR2)
            notices.push_back(Notice::Resume);
        else if (info.ssi_signo == SIGHUP)
            notices.push_back(Notice::Reload);
        else
            notices.push_back(Notice::End);
    }
}

std::vector<Notice> NoticeSources::TakeNotices()
{
    std::vector<Notice> notices;
    ReadSignals(notices);
    m_power.Process(notices);
    return notices;
}

} // namespace platform
