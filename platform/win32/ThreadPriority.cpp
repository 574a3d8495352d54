/*
 * Lowers the calling thread to idle priority or returns it to normal, reporting whether the system
 * accepted the change.
 */
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace platform {

bool SetCurrentThreadIdlePriority()
{
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE) != FALSE;
}

bool SetCurrentThreadNormalPriority()
{
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL) != FALSE;
}

} // namespace platform
