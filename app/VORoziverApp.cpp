#include "app/VORoziverApp.h"

#include "config/SettingsReading.h"
#include "platform/InstanceLock.h"
#include "platform/MessageServiceRuntime.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsLocation.h"
#include "platform/SettingsStore.h"
#include "platform/ThreadPriority.h"

#include <utility>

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
    case CMainWnd::CreateRefusal::SettingsUnusable: return StartRefusal::SettingsUnusable;
    case CMainWnd::CreateRefusal::None: break;
    }
    return StartRefusal::Other;
}

std::string ReasonOfStart(StartRefusal refusal, const CMainWnd& cycle)
{
    const std::string store = platform::SettingsStoreName();
    switch (refusal) {
    case StartRefusal::RunSwitchOff: return "switched off: DURstate is 0 in the " + store;
    case StartRefusal::SettingsUnreadable: return store + ": " + platform::SettingsFileFault();
    case StartRefusal::SettingsUnusable: return store + ": " + SettingsRefusalText(cycle.SettingsProblems());
    default: break;
    }
    return "the main loop could not be set up";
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

bool CVORoziverApp::Refuse(StartRefusal refusal, std::string reason)
{
    m_refusal = refusal;
    m_refusalReason = std::move(reason);
    return false;
}

bool CVORoziverApp::InitInstance()
{
    // Held until the process ends. When it cannot be checked, two instances could write the
    // same data files, so this one does not run either.
    const platform::InstanceLockOutcome lock = platform::AcquireInstanceLock(kApplicationName);
    if (lock.result != platform::InstanceLockResult::Acquired)
        return Refuse(RefusalOfLock(lock.result), lock.reason);
    // Writing the settings back would otherwise create every missing folder on the way.
    if (const auto fault = platform::SettingsFolderFault())
        return Refuse(StartRefusal::SettingsFolderMissing,
                      platform::SettingsStoreName() + ": " + *fault);
    // Before the settings are read and written back, and only now that no other instance can
    // be in the middle of a rewrite.
    platform::RemoveLeftoverStoreTemporaries();

    // The message interface, created at the cycle's start, needs COM on this thread.
    if (!platform::StartMessageServiceRuntime())
        return Refuse(StartRefusal::Other, "the message service's runtime (COM) could not be started");

    m_pWork = std::make_unique<CycleWork>();
    m_pMainCycle = std::make_unique<CMainWnd>(*m_pWork);
    m_pLoop = std::make_unique<platform::MainLoop>(*m_pMainCycle);
    if (!m_pLoop->Start(kApplicationName)) {
        const StartRefusal refusal = RefusalOfStart(m_pMainCycle->Refusal());
        return Refuse(refusal, ReasonOfStart(refusal, *m_pMainCycle));
    }
    platform::SetCurrentThreadIdlePriority();
    platform::ReportServiceReady(m_pWork->CurrentStatusLine());
    return true;
}
