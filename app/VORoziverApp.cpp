#include "app/VORoziverApp.h"

#include "platform/Com.h"
#include "platform/ComMessageService.h"
#include "platform/InstanceLock.h"
#include "platform/ThreadPriority.h"

namespace {

const char kApplicationName[] = "VORoziver";

} // namespace

bool CVORoziverApp::InitInstance()
{
    // Held until the process ends. When it cannot be checked, two instances could write the
    // same data files, so this one does not run either.
    if (platform::AcquireInstanceLock(kApplicationName) != platform::InstanceLockResult::Acquired)
        return false;

    // The message interface, created with the window, needs COM on this thread.
    if (FAILED(CoInitialize(nullptr)))
        return false;
    platform::RegisterStandInMessageService();

    m_pMainWindow = std::make_unique<CMainWnd>();
    m_pMainWnd = m_pMainWindow.get();
    if (!m_pMainWindow->Create(kApplicationName))
        return true; // creation was refused: there is no window, and the loop ends at once
    HideApplication();
    platform::SetCurrentThreadIdlePriority();
    return true;
}
