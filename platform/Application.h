#pragma once
// The application object: start-up hook, main window and message loop of the process.

#include "platform/HiddenWindow.h"

namespace platform {

class Application {
public:
    virtual ~Application() = default;

    // The program: prepares the message queue, runs InitInstance and, if that returns true
    // and a main window exists, the message loop. Returns the process exit code.
    int Run();

protected:
    // False ends the program at once.
    virtual bool InitInstance() = 0;
    // Keeps the main window out of sight; nothing is ever shown on this platform.
    void HideApplication() {}

    HiddenWindow* m_pMainWnd = nullptr;
};

} // namespace platform
