#pragma once
// One message to the controller installation's message service, alive for one posting:
// the service's message structure plus a counted reference. It owns its strings and the
// arrays in its two VARIANTs and frees them when the last reference goes.

#include "platform/Com.h"
#include "platform/ComOvcLib.h"

#include <atomic>
#include <cstdint>

namespace platform {

class CTkMessage : public NVB_OvcLib::TKMessage {
public:
    CTkMessage();
    virtual ~CTkMessage();
    CTkMessage(const CTkMessage&) = delete;
    CTkMessage& operator=(const CTkMessage&) = delete;

    // Drops one reference and deletes the message at zero; returns the references left
    // (0 for no message).
    static std::int32_t ReleaseRef(CTkMessage* message);

private:
    std::atomic<std::int32_t> m_references{1};
};

} // namespace platform
