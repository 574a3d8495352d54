#include "platform/MessageLoop.h"

#include <windows.h>

namespace platform {

// The system creates a thread's message queue on its first message call.
void InitMessageQueue()
{
    MSG message{};
    ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

int RunMessageLoop(HiddenWindow& mainWindow)
{
    // The window's destruction happens inside a dispatch (WM_CLOSE, the end of the session,
    // or the program itself), after which the loop ends.
    MSG message{};
    while (mainWindow.IsWindow()) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);
        if (got < 0)
            return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return 0;
}

} // namespace platform
