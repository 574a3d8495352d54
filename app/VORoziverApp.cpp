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

// A cycle that did not refuse may still not start: the loop could not be set up.
StartRefusal RefusalOfStart(CMainWnd::CreateRefusal refusal)
{
    switch (refusal) {
    case CMainWnd::CreateRefusal::RunSwitchOff: return StartRefusal::RunSwitchOff;
    case CMainWnd::CreateRefusal::SettingsUnreadable: return StartRefusal::SettingsUnreadable;
    case CMainWnd::CreateRefusal::None: break;
    }
    return StartRefusal::Other;
}

} // namespace

int CVORoziverApp::Run()
{
    platform::PrepareNotices();
    if (!InitInstance())
        return 0;
    return m_pLoop->Run();
}

bool CVORoziverApp::LastSaveFailed() const { return m_pWork && m_pWork->LastSaveFailed(); }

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

    // The message interface, created at the cycle's start, needs COM on this thread.
    if (!platform::StartMessageServiceRuntime())
        return Refuse(StartRefusal::Other);

    m_pWork = std::make_unique<CycleWork>();
    m_pMainCycle = std::make_unique<CMainWnd>(*m_pWork);
    m_pLoop = std::make_unique<platform::MainLoop>(*m_pMainCycle);
    if (!m_pLoop->Start(kApplicationName))
        return Refuse(RefusalOfStart(m_pMainCycle->Refusal()));
    platform::SetCurrentThreadIdlePriority();
    platform::ReportServiceReady(m_pWork->CurrentStatusLine());
    return true;
}
