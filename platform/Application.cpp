/*
 * Runs the process: prepares the message queue, calls the start-up hook, then loops on the main
 * window until exit.
 */
#include "platform/Application.h"

#include "platform/MessageLoop.h"

namespace platform {

int Application::Run()
{
    InitMessageQueue();
    if (!InitInstance())
        return 0;
    if (m_pMainWnd == nullptr || !m_pMainWnd->IsWindow())
        return 0;
    return RunMessageLoop(*m_pMainWnd);
}

} // namespace platform
