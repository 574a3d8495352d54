#include "platform/ThreadPriority.h"

#include <windows.h>

namespace platform {

bool SetCurrentThreadIdlePriority()
{
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE) != FALSE;
}

} // namespace platform
