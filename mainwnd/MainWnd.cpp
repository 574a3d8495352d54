#include "mainwnd/MainWnd.h"

#include "link/ControllerClient.h"
#include "messages/CMSVinterface.h"

#include <limits>

namespace {

const char kVendorKey[] = "Orvanta";
const char kTemporaryFile[] = "$DURtmp.bin";

// A suspended tick sleeps this many loop delays.
constexpr std::int64_t kSuspendedSleepTicks = 4;

} // namespace

CMainWnd::CMainWnd() = default;
CMainWnd::~CMainWnd() = default;

int CMainWnd::OnCreate()
{
    if (HiddenWindow::OnCreate() == -1)
        return -1;
    m_strTmpFile = kTemporaryFile;
    m_nPowerState = POWER_RUNNING;
    m_strVersionKey = std::string("Software\\") + kVendorKey + "\\Version";
    m_strKey = std::string("Software\\") + kVendorKey + "\\VORoziver";
    m_nMaintenanceLatch = MAINT_DUE;

    ResetSettings();
    bool complete = ReadSettings(m_strKey);
    // Loaded before the defaults: a value that was missing leaves 0, so its step runs at
    // the first tick.
    m_nUpdateCountdown = m_nFirstUpdateTime;
    m_nObserveCountdown = m_nObserveTime;
    if (m_nState == 0)
        return -1; // switched off: nothing else is read or written
    if (!complete) {
        ApplyDefaultSettings();
        WriteSettings(m_strKey);
        if (!ReadSettings(m_strKey))
            return -1;
    }

    StartSubsystems();
    SetTimer(IDT_CYCLE, static_cast<std::uint32_t>(m_nFirstUpdateTime));
    return 0;
}

void CMainWnd::OnDestroy()
{
    KillTimer(IDT_CYCLE);
    ReleaseSubsystems();
    // Nothing is saved here: the last complete poll or the suspend step did that.
    HiddenWindow::OnDestroy();
}

void CMainWnd::OnTimer(unsigned id)
{
    HiddenWindow::OnTimer(id);
    if (!HandlePowerState())
        Poll();
}

std::intptr_t CMainWnd::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == platform::kMsgPowerBroadcast)
        return OnPowerBroadcast(wParam);
    return HiddenWindow::WindowProc(message, wParam, lParam);
}

std::intptr_t CMainWnd::OnPowerBroadcast(std::uintptr_t event)
{
    // Only noted here; the next tick does the work.
    if (event == platform::kPowerEventSuspend)
        m_nPowerState = POWER_SUSPEND_PENDING;
    else if (event == platform::kPowerEventResumeSuspend)
        m_nPowerState = POWER_RESUME_PENDING;
    return 1;
}

bool CMainWnd::HandlePowerState()
{
    // None of these ticks re-arms the timer: it keeps its last period.
    switch (m_nPowerState) {
    case POWER_SUSPEND_PENDING:
        SaveAndDisconnect();
        SuspendStepDone();
        m_nPowerState = POWER_SUSPENDED;
        return true;
    case POWER_SUSPENDED:
        SleepWhileSuspended();
        return true;
    case POWER_RESUME_PENDING:
        m_nMaintenanceLatch = MAINT_DUE;
        ObserveMaintenance();
        RestartLink();
        m_nPowerState = POWER_RUNNING;
        return true;
    default:
        return false;
    }
}

void CMainWnd::Poll()
{
    SetTimer(IDT_CYCLE, static_cast<std::uint32_t>(m_nLoopDelay));
    if (CountDown(m_nObserveCountdown, m_nObserveTime))
        ObserveMaintenance();
    if (!CountDown(m_nUpdateCountdown, m_nUpdateTime))
        return;
    PollController();
}

bool CMainWnd::CountDown(std::int32_t& counter, std::int32_t reload)
{
    // Each tick counts as one loop delay, however long it took. Worked in 64 bits so that
    // a negative loop delay cannot run the counter past its range.
    std::int64_t left = static_cast<std::int64_t>(counter) - m_nLoopDelay;
    if (left > std::numeric_limits<std::int32_t>::max())
        left = std::numeric_limits<std::int32_t>::max();
    counter = static_cast<std::int32_t>(left);
    if (left > 0)
        return false;
    counter = reload;
    return true;
}

void CMainWnd::SleepWhileSuspended()
{
    // A notice or the end of the program cuts the sleep short, so that none waits for it.
    SleepUnlessNotified(kSuspendedSleepTicks * m_nLoopDelay);
}

void CMainWnd::StartSubsystems()
{
    // In this order, once the parts exist: create the controller client and start the socket
    // library (result not looked at); create the message interface; then learn the
    // controller identity, initialise the data set with its four paths, give it the serial
    // texts and reconcile it with its files.
    m_strCabinetSerial.clear();
    m_strRobotSerial.clear();
}

void CMainWnd::ReleaseSubsystems()
{
    // The controller client is shut down if connected and released in any case; then the
    // message interface is released. Neither exists yet.
}

void CMainWnd::ObserveMaintenance()
{
    // The once-a-day maintenance check runs here.
}

void CMainWnd::PollController()
{
    // The full poll runs here: mark the data set started if it is not, connect if needed,
    // the system record (identity, serials, identity checks, merge, acknowledge), the six
    // axis records (merge, acknowledge), then store and commit, the export file and the
    // reconciliation. A failed connect or request ends the tick.
}

void CMainWnd::SaveAndDisconnect()
{
    // The data file, then the backup file, are saved here; the link, if connected, is
    // disconnected and cleaned up.
}

void CMainWnd::RestartLink()
{
    // The controller client's socket library is started again here.
}
