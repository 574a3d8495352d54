#pragma once
// Suspend and resume notices from systemd-logind on the system bus. While connected, a
// "delay" sleep inhibitor is held so that the suspend step can save before the machine
// sleeps; it is given back once that step is done and taken again after the resume.
// Without a system bus (or without logind) nothing of this is there, silently.

#include "platform/linux/Notice.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <vector>

namespace platform {

class LogindPower {
public:
    LogindPower() = default;
    ~LogindPower();
    LogindPower(const LogindPower&) = delete;
    LogindPower& operator=(const LogindPower&) = delete;

    bool Connect();
    bool IsConnected() const { return m_bus != nullptr; }

    // Adds the bus descriptor with the events the bus needs (only readability when
    // forReadingOnly); returns the bus' own time-out in milliseconds, or -1 for none.
    int AddWait(std::vector<pollfd>& fds, bool forReadingOnly) const;
    // Does what the bus has to do without blocking and appends the notices that came.
    void Process(std::vector<Notice>& notices);
    void SuspendStepDone();

private:
    static int OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnInhibitReply(sd_bus_message* message, void* self, sd_bus_error* error);
    void TakeSleepDelay();
    void ReleaseSleepDelay();
    void Disconnect();

    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_match = nullptr;
    sd_bus_slot* m_inhibitCall = nullptr;
    int m_delayFd = -1;
    bool m_sleepAnnounced = false;
    std::vector<Notice>* m_sink = nullptr;
};

} // namespace platform
