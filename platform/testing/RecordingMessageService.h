#pragma once
// For tests only: a message service that records every message posted to it, registered
// under the service's ProgID in the system's component runtime in place of the stand-in (on
// Linux the in-process runtime's class table, on Windows the real runtime, with the service's
// class object registered for the test process). Its settings play the ways in which the real
// service can be missing or refuse; it counts its live objects, so a test can check that
// every reference handed out was given back.

#include "platform/PostedMessage.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class RecordingMessageService {
public:
    struct Refusal {
        std::int32_t code = 0;   // a failure result code of the runtime or the service
        std::string description; // set as the thread's error information when not empty
    };

    struct State {
        // How the service behaves; change before the client connects.
        std::int32_t createInstanceResult = 0;
        std::int32_t runResult = 0;
        bool offersFactoryInterface = true;
        Refusal createServiceRefusal;
        bool offersSyncMessageInterface = true;
        std::deque<Refusal> postRefusals; // the next posts refused, in order

        // What the service saw.
        std::vector<std::string> requestedInterfaces; // at creation, as {XXXXXXXX-XXXX-...}
        int runCalls = 0;
        std::vector<std::pair<std::string, std::string>> createServiceCalls; // type, client
        std::vector<PostedMessage> posted;
        int refusedPosts = 0;
        int liveObjects = 0;
    };

    // Readies the calling thread's runtime. On Linux the runtime then knows no service at all,
    // as on a machine without the controller installation (on Windows the tests share one
    // registry, where the service's ProgID stays registered).
    RecordingMessageService();
    ~RecordingMessageService();
    RecordingMessageService(const RecordingMessageService&) = delete;
    RecordingMessageService& operator=(const RecordingMessageService&) = delete;

    // Makes this service the one the ProgID names; false when the runtime refuses.
    bool Register();
    // Takes the registration back, and with it the runtime's references to the service, and
    // drops error information left on the thread. The destructor does it too.
    void Withdraw();

    State& state() { return *m_state; }
    const std::vector<PostedMessage>& posted() const { return m_state->posted; }

    void RefuseNextPost(std::int32_t code, std::string description = {})
    {
        m_state->postRefusals.push_back({code, std::move(description)});
    }

private:
    std::shared_ptr<State> m_state;
    bool m_runtimeStarted = false;
};

} // namespace platform
