#pragma once
// Where the user-interface thread's notices come from: the end and power signals, read
// through a signalfd, and systemd-logind on the system bus. One per process.

#include "platform/linux/LogindPower.h"
#include "platform/linux/Notice.h"

#include <poll.h>
#include <vector>

namespace platform {

class NoticeSources {
public:
    static NoticeSources& Instance();

    // Blocks the signals in the calling thread (threads started later inherit that) and
    // opens the sources. Later calls do nothing.
    void Start();
    bool IsStarted() const { return m_started; }

    // Adds the descriptors that become readable when notices arrive; returns a time-out
    // in milliseconds the caller must not wait beyond, or -1.
    int AddWaits(std::vector<pollfd>& fds, bool forReadingOnly);
    // The notices that have arrived, without waiting, in order.
    std::vector<Notice> TakeNotices();
    void SuspendStepDone() { m_power.SuspendStepDone(); }

private:
    NoticeSources() = default;
    void ReadSignals(std::vector<Notice>& notices);

    bool m_started = false;
    int m_signalFd = -1;
    LogindPower m_power;
};

} // namespace platform
