#pragma once
// The controller installation's message service as the system uses it: one connection, made
// once, and messages posted through it, each a key with parameter texts and one flag per
// text. How the service is reached (COM and OLE Automation on Windows, an in-process runtime
// with a stand-in service on Linux) stays behind this header.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What the runtime or the service said when an operation failed; kept for inspection only.
struct MessageServiceFailure {
    std::int32_t code = 0;   // the runtime's or the service's result code; 0 while nothing failed
    std::string description; // from the service's error information, where it offers some
};

class MessageServiceConnection {
public:
    // Connects at once. It never fails outwardly: a connection that could not be made stays
    // not ready for its whole life, so a service that appears later is not used by it.
    MessageServiceConnection();
    ~MessageServiceConnection();
    MessageServiceConnection(const MessageServiceConnection&) = delete;
    MessageServiceConnection& operator=(const MessageServiceConnection&) = delete;

    bool IsReady() const { return m_ready; }

    // Posts one message, stamped with the current local time. False when the connection is
    // not ready, the service refuses the message, or memory runs out. A parameter array that
    // cannot be built goes out empty rather than holding the message back.
    bool Post(const std::string& messageKey, const std::vector<std::string>& parameterTexts,
              const std::vector<bool>& flags);

    const MessageServiceFailure& LastFailure() const { return m_lastFailure; }

private:
    struct Interfaces;

    void Connect();

    bool m_ready = false;
    std::unique_ptr<Interfaces> m_interfaces;
    MessageServiceFailure m_lastFailure;
};

} // namespace platform
