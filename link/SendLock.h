#pragma once
// Both threads of a connection send frames; one frame's bytes must never be interleaved with
// another's. Timed, so that a sender stuck on a peer that does not read holds the other one
// back for no longer than its own time limit. Built on a condition variable rather than a
// timed mutex, whose timed acquisition the thread sanitizer of this toolchain does not see.

#include <chrono>
#include <condition_variable>
#include <mutex>

class SendLock {
public:
    // False when the lock could not be had by the deadline.
    bool LockUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_released.wait_until(guard, deadline, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void Lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_released.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    void Unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};

// Holds a send lock for the rest of a scope.
class SendLockHeld {
public:
    explicit SendLockHeld(SendLock& lock) : m_lock(lock) {}
    ~SendLockHeld()
    {
        if (m_held)
            m_lock.Unlock();
    }
    SendLockHeld(const SendLockHeld&) = delete;
    SendLockHeld& operator=(const SendLockHeld&) = delete;

    // A negative timeout waits without limit; otherwise false when the deadline passed.
    bool Take(int timeoutMs, std::chrono::steady_clock::time_point deadline)
    {
        if (timeoutMs < 0)
            m_lock.Lock();
        else if (!m_lock.LockUntil(deadline))
            return false;
        m_held = true;
        return true;
    }

private:
    SendLock& m_lock;
    bool m_held = false;
};
