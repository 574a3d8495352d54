/*
 * Runs a routine on a std::thread and lets the owner wait for it to end, with or without a time
 * limit, and collect its exit code. The routine stores its result in a State shared by the thread
 * and the Thread object, under a mutex with a condition variable for the wake-up. A completed wait
 * joins the thread, copies the exit code and releases both parts; Abandon detaches instead, while
 * the thread keeps its own reference to State.
 */
#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

struct Thread::State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int exitCode = 0;
};

struct Thread::Handle {
    std::thread thread;
};

Thread::Thread() = default;

Thread::~Thread()
{
    // Checks once without waiting; a running thread is detached, because destroying a joinable
    // std::thread ends the process.
    if (!WaitForEnd(0))
        Abandon();
}

bool Thread::Start(std::function<int()> routine)
{
    if (m_handle)
        return false;
    auto state = std::make_shared<State>();
    auto handle = std::make_unique<Handle>();
    try {
        handle->thread = std::thread([state, routine = std::move(routine)] {
            const int code = routine();
            std::lock_guard<std::mutex> guard(state->lock);
            state->exitCode = code;
            state->done = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_state = std::move(state);
    m_handle = std::move(handle);
    m_exitCode = 0;
    return true;
}

bool Thread::WaitForEnd(int timeoutMilliseconds)
{
    if (!m_handle)
        return true;
    {
        std::unique_lock<std::mutex> guard(m_state->lock);
        const auto isDone = [this] { return m_state->done; };
        if (timeoutMilliseconds < 0)
            m_state->ended.wait(guard, isDone);
        else if (!m_state->ended.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds), isDone))
            return false;
        // Copied under the lock, before State is released below.
        m_exitCode = m_state->exitCode;
    }
    m_handle->thread.join();
    m_handle.reset();
    m_state.reset();
    return true;
}

bool Thread::IsAttached() const { return m_handle != nullptr; }

int Thread::ExitCode() const { return m_exitCode; }

void Thread::Abandon()
{
    if (!m_handle)
        return;
    if (m_handle->thread.joinable())
        m_handle->thread.detach();
    m_handle.reset();
    m_state.reset();
}

} // namespace platform
