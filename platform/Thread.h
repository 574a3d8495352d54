#pragma once
// A thread whose end can be awaited for a bounded time. A thread that does not end in time
// can be abandoned: it runs on without its owner, so its routine must own what it uses.

#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    Thread();
    ~Thread(); // abandons a thread that still runs
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the routine; false if a thread is still attached or it cannot be created.
    bool Start(std::function<int()> routine);
    // True once the routine has returned (the thread is then released); false on time-out.
    // A negative time waits without limit. True also when no thread is attached.
    bool WaitForEnd(int timeoutMilliseconds);
    bool IsAttached() const;
    // The routine's result once it has ended, else 0.
    int ExitCode() const;
    void Abandon();

private:
    struct State;
    std::shared_ptr<State> m_state;
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    int m_exitCode = 0;
};

} // namespace platform
