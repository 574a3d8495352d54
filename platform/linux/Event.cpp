/*
 * An auto-reset event. Set marks it signalled and wakes one waiter. A successful Wait consumes the
 * signal, so each Set lets at most one waiter through, and a Set with no waiter stays pending
 * until the next Wait or Reset.
 */
#include "platform/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

struct Event::State {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

Event::Event() : m_state(std::make_unique<State>()) {}
Event::~Event() = default;

void Event::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->signalled = true;
    }
    m_state->changed.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->signalled = false;
}

// A negative timeout waits without limit, and zero only checks. A timeout returns false and leaves
// the state as it is.
bool Event::Wait(int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard(m_state->lock);
    const auto isSignalled = [this] { return m_state->signalled; };
    if (timeoutMilliseconds < 0)
        m_state->changed.wait(guard, isSignalled);
    else if (!m_state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds), isSignalled))
        return false;
    m_state->signalled = false;
    return true;
}

} // namespace platform
