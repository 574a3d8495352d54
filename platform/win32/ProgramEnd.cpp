#include "platform/ProgramEnd.h"

#include <windows.h>

namespace platform {

bool EndOfProgramWaiting()
{
    // Only posted messages are looked at: a sent one would be dispatched here, in the
    // middle of whatever the thread is doing.
    MSG message;
    return ::PeekMessageW(&message, nullptr, WM_CLOSE, WM_QUIT, PM_NOREMOVE | PM_QS_POSTMESSAGE) != FALSE;
}

} // namespace platform
