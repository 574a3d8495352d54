/*
 * Wraps an auto-reset Win32 event that starts unset, so a successful Wait consumes the signal. If
 * creation fails the handle stays null, every call does nothing and Wait returns false.
 */
#include "platform/Event.h"

#include <windows.h>

namespace platform {

struct Event::State {
    HANDLE handle = nullptr;
};

Event::Event() : m_state(std::make_unique<State>())
{
    m_state->handle = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

Event::~Event()
{
    if (m_state->handle)
        ::CloseHandle(m_state->handle);
}

void Event::Set()
{
    if (m_state->handle)
        ::SetEvent(m_state->handle);
}

void Event::Reset()
{
    if (m_state->handle)
        ::ResetEvent(m_state->handle);
}

bool Event::Wait(int timeoutMilliseconds)
{
    if (!m_state->handle)
        return false;
    // A negative timeout waits without limit.
    const DWORD timeout = timeoutMilliseconds < 0 ? INFINITE : static_cast<DWORD>(timeoutMilliseconds);
    return ::WaitForSingleObject(m_state->handle, timeout) == WAIT_OBJECT_0;
}

} // namespace platform
