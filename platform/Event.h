#pragma once
// An auto-reset event: Set wakes one waiter (or the next one to wait), and a successful
// wait consumes the signal.

#include <memory>

namespace platform {

class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True if the event was signalled within the time; a negative time waits without limit.
    bool Wait(int timeoutMilliseconds);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
