#include "app/VORoziverApp.h"

#include "platform/InstanceLock.h"
#include "platform/MessageServiceRuntime.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsLocation.h"
#include "platform/SettingsStore.h"
#include "platform/ThreadPriority.h"

namespace {

const char kApplicationName[] = "VORoziver";

StartRefusal RefusalOfLock(platform::InstanceLockResult result)
{
    return result == platform::InstanceLockResult::HeldElsewhere ? StartRefusal::SecondInstance
                                                                 : StartRefusal::LockUnusable;
}

StartRefusal RefusalOfWindow(CMainWnd::CreateRefusal refusal)
{
    switch (refusal) {
    case CMainWnd::CreateRefusal::None: return StartRefusal::None;
    case CMainWnd::CreateRefusal::RunSwitchOff: return StartRefusal::RunSwitchOff;
    case CMainWnd::CreateRefusal::SettingsUnreadable: return StartRefusal::SettingsUnreadable;
    case CMainWnd::CreateRefusal::Other: break;
    }
    return StartRefusal::Other;
}

} // namespace

StartRefusal CVORoziverApp::Refusal() const
{
    if (m_refusal == StartRefusal::None && m_pMainWindow && !m_pMainWindow->IsWindow())
        return RefusalOfWindow(m_pMainWindow->m_createRefusal);
    return m_refusal;
}

bool CVORoziverApp::LastSaveFailed() const { return m_pMainWindow && m_pMainWindow->m_bStopSaveFailed; }

bool CVORoziverApp::Refuse(StartRefusal refusal)
{
    m_refusal = refusal;
    return false;
}

bool CVORoziverApp::InitInstance()
{
    // Held until the process ends. When it cannot be checked, two instances could write the
    // same data files, so this one does not run either.
    const platform::InstanceLockResult lock = platform::AcquireInstanceLock(kApplicationName);
    if (lock != platform::InstanceLockResult::Acquired)
        return Refuse(RefusalOfLock(lock));
    // Writing the settings back would otherwise create every missing folder on the way.
    if (!platform::SettingsFolderExists())
        return Refuse(StartRefusal::SettingsFolderMissing);
    // Before the settings are read and written back, and only now that no other instance can
    // be in the middle of a rewrite.
    platform::RemoveLeftoverStoreTemporaries();

    // The message interface, created with the window, connects from this thread.
    if (!platform::StartMessageServiceRuntime())
        return Refuse(StartRefusal::Other);

    m_pMainWindow = std::make_unique<CMainWnd>();
    m_pMainWnd = m_pMainWindow.get();
    if (!m_pMainWindow->Create(kApplicationName))
        return true; // creation was refused: there is no window, and the loop ends at once
    HideApplication();
    platform::SetCurrentThreadIdlePriority();
    platform::ReportServiceReady(m_pMainWindow->CurrentStatusLine());
    return true;
}
