#include "mainwnd/MainWnd.h"

#include "config/SettingsReading.h"
#include "mainwnd/Countdown.h"
#include "mainwnd/CycleSteps.h"
#include "platform/SettingsLocation.h"

#include <algorithm>
#include <string>

namespace {

const char kVendorKey[] = "Orvanta";

// A suspended tick sleeps this many loop delays.
constexpr std::int64_t kSuspendedSleepTicks = 4;

} // namespace

CMainWnd::CMainWnd(CycleSteps& steps) : m_steps(steps) {}

bool CMainWnd::Start(platform::LoopControl& loop)
{
    m_pLoop = &loop;
    m_powerState = PowerState::Running;
    if (!TakeUpSettings())
        return false;
    m_steps.StartSubsystems(m_settings);
    m_pLoop->ArmTimer(static_cast<std::uint32_t>(m_settings.m_nFirstUpdateTime));
    return true;
}

bool CMainWnd::TakeUpSettings()
{
    CSettings& settings = m_settings;
    settings.m_strVersionKey = std::string("Software\\") + kVendorKey + "\\Version";
    settings.m_strKey = SettingsKeyPath();
    SettingsReading reading = ReadSettingsForUse(settings, settings.m_strKey);
    const auto refuseUnusable = [this](const SettingsReading& unusable) {
        m_createRefusal = CreateRefusal::SettingsUnusable;
        m_settingsProblems = unusable.Problems();
        return false;
    };
    // Taken before the missing values are filled in: a value that was missing leaves 0, so
    // its step runs at the first tick.
    m_nUpdateCountdown = settings.m_nFirstUpdateTime;
    m_nObserveCountdown = settings.m_nObserveTime;
    if (settings.m_nState == 0) {
        m_createRefusal = CreateRefusal::RunSwitchOff;
        return false; // switched off: nothing else is judged or written
    }
    if (!reading.Usable())
        return refuseUnusable(reading);
    if (!reading.missing.empty()) {
        // Only what is missing is written; then all is read again, as the store now holds it.
        WriteMissingDefaults(reading, settings.m_strKey);
        reading = ReadSettingsForUse(settings, settings.m_strKey);
        if (!reading.missing.empty()) {
            // Neither read nor written: an unreadable file, a folder in its place.
            m_createRefusal = CreateRefusal::SettingsUnreadable;
            return false;
        }
        if (!reading.Usable())
            return refuseUnusable(reading);
    }
    settings.KeepTimesInRange();
    return true;
}

void CMainWnd::End()
{
    if (m_pLoop)
        m_pLoop->StopTimer();
    m_steps.ReleaseSubsystems();
}

void CMainWnd::Tick()
{
    if (!HandlePowerState())
        Poll();
}

void CMainWnd::Suspend()
{
    // Only noted here; the next tick does the work.
    m_powerState = PowerState::SuspendPending;
}

void CMainWnd::Resume()
{
    if (AwaitsResume())
        m_powerState = PowerState::ResumePending;
}

bool CMainWnd::AwaitsResume() const
{
    // One wake may bring two resume notices, the second one even after the resume tick:
    // only the first one after a suspend resumes, so the forced maintenance check and the
    // link's restart run once per wake.
    return m_powerState == PowerState::SuspendPending || m_powerState == PowerState::Suspended;
}

bool CMainWnd::HandlePowerState()
{
    // None of these ticks re-arms the timer: it keeps its last period.
    switch (m_powerState) {
    case PowerState::SuspendPending:
        m_steps.SaveAndDisconnect();
        m_pLoop->SuspendStepDone();
        m_powerState = PowerState::Suspended;
        return true;
    case PowerState::Suspended:
        SleepWhileSuspended();
        return true;
    case PowerState::ResumePending:
        m_steps.ObserveMaintenance(true);
        m_steps.RestartLink();
        m_powerState = PowerState::Running;
        return true;
    case PowerState::Running:
        break;
    }
    return false;
}

void CMainWnd::Poll()
{
    const std::int32_t loopDelay = m_settings.m_nLoopDelay;
    m_pLoop->ArmTimer(static_cast<std::uint32_t>(loopDelay));
    if (CountDown(m_nObserveCountdown, m_settings.m_nObserveTime, loopDelay))
        m_steps.ObserveMaintenance(false);
    if (CountDown(m_nUpdateCountdown, m_settings.m_nUpdateTime, loopDelay))
        m_steps.PollController();
}

void CMainWnd::Reload()
{
    const SettingsReload reload = ReadReload();
    if (reload.usable) {
        m_settings = reload.settings;
        // A shorter period takes effect within one period of the new length; the next poll
        // arms the timer with the new loop delay.
        m_nUpdateCountdown = std::min(m_nUpdateCountdown, m_settings.m_nUpdateTime);
        m_nObserveCountdown = std::min(m_nObserveCountdown, m_settings.m_nObserveTime);
    }
    m_steps.TakeUpReload(reload);
}

SettingsReload CMainWnd::ReadReload() const
{
    CSettings read;
    read.m_strVersionKey = m_settings.m_strVersionKey;
    read.m_strKey = m_settings.m_strKey;
    const SettingsReading reading = ReadSettingsForUse(read, read.m_strKey);
    if (!reading.Usable())
        return UnusableSettingsReload(m_settings, reading.Problems());
    // Nothing at all could be read: a file that went away or that cannot be read now, not
    // an administrator's wish for fifteen defaults.
    if (reading.NoneSet())
        return UnusableSettingsReload(m_settings, {platform::SettingsStoreName() + ": " + platform::SettingsFileFault()});
    TakeDefaultsOfMissing(reading, read);
    read.KeepTimesInRange();
    return PlanSettingsReload(m_settings, read);
}

void CMainWnd::SleepWhileSuspended()
{
    // A notice or the end of the program cuts the sleep short, so that none waits for it.
    m_pLoop->SleepUnlessNotified(kSuspendedSleepTicks * m_settings.m_nLoopDelay);
}
