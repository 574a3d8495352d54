#include "platform/Thread.h"

#include <new>
#include <windows.h>

namespace platform {

// The thread's handle carries its end and its exit code; nothing else is shared.
struct Thread::State {};

struct Thread::Handle {
    HANDLE thread = nullptr;
};

namespace {

// The routine travels to the new thread on the heap and is deleted there, so that an
// abandoned thread owns everything it uses.
struct Routine {
    std::function<int()> run;
};

DWORD WINAPI RunRoutine(LPVOID parameter)
{
    Routine* routine = static_cast<Routine*>(parameter);
    const int code = routine->run();
    delete routine;
    return static_cast<DWORD>(code);
}

} // namespace

Thread::Thread() = default;

Thread::~Thread()
{
    if (!WaitForEnd(0))
        Abandon();
}

bool Thread::Start(std::function<int()> routine)
{
    if (m_handle)
        return false;
    auto* start = new (std::nothrow) Routine{std::move(routine)};
    if (!start)
        return false;
    const HANDLE thread = ::CreateThread(nullptr, 0, RunRoutine, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    m_handle = std::make_unique<Handle>();
    m_handle->thread = thread;
    m_exitCode = 0;
    return true;
}

bool Thread::WaitForEnd(int timeoutMilliseconds)
{
    if (!m_handle)
        return true;
    const DWORD timeout = timeoutMilliseconds < 0 ? INFINITE : static_cast<DWORD>(timeoutMilliseconds);
    if (::WaitForSingleObject(m_handle->thread, timeout) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    ::GetExitCodeThread(m_handle->thread, &code);
    m_exitCode = static_cast<int>(code);
    ::CloseHandle(m_handle->thread);
    m_handle.reset();
    return true;
}

bool Thread::IsAttached() const { return m_handle != nullptr; }

int Thread::ExitCode() const { return m_exitCode; }

void Thread::Abandon()
{
    if (!m_handle)
        return;
    ::CloseHandle(m_handle->thread); // the thread runs on; only the handle goes
    m_handle.reset();
}

} // namespace platform
