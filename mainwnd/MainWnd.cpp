#include "mainwnd/MainWnd.h"

#include "dataset/Merge.h"
#include "link/ControllerClient.h"
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/DataDirectory.h"
#include "platform/LeftoverTemporaries.h"
#include "platform/ServiceManager.h"
#include "platform/Socket.h"
#include "xml/ExportWriter.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

const char kVendorKey[] = "Orvanta";
const char kTemporaryFile[] = "$DURtmp.bin";

// A suspended tick sleeps this many loop delays.
constexpr std::int64_t kSuspendedSleepTicks = 4;

} // namespace

CMainWnd::CMainWnd() { m_dataSet.SetExchangeHistory(&m_historyWriter); }
CMainWnd::~CMainWnd() = default;

bool CMainWnd::Start(platform::LoopControl& loop)
{
    m_pLoop = &loop;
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
    if (m_nState == 0) {
        m_createRefusal = CreateRefusal::RunSwitchOff;
        return false; // switched off: nothing else is read or written
    }
    if (!complete) {
        ApplyDefaultSettings();
        WriteSettings(m_strKey);
        if (!ReadSettings(m_strKey)) {
            // Neither read nor written back: an unreadable file, a folder in its place.
            m_createRefusal = CreateRefusal::SettingsUnreadable;
            return false;
        }
    }
    KeepTimesInRange();
    ReadOptionalSettings(m_strKey);

    StartSubsystems();
    m_pLoop->ArmTimer(static_cast<std::uint32_t>(m_nFirstUpdateTime));
    return true;
}

void CMainWnd::End()
{
    if (m_pLoop)
        m_pLoop->StopTimer();
    SaveAtEnd();
    ReleaseSubsystems();
}

void CMainWnd::Tick()
{
    if (!HandlePowerState())
        Poll();
}

void CMainWnd::Suspend()
{
    // Only noted here; the next tick does the work.
    m_nPowerState = POWER_SUSPEND_PENDING;
}

void CMainWnd::Resume()
{
    if (AwaitsResume())
        m_nPowerState = POWER_RESUME_PENDING;
}

bool CMainWnd::AwaitsResume() const
{
    // One wake may bring two resume notices, the second one even after the resume tick:
    // only the first one after a suspend resumes, so the forced maintenance check and the
    // link's restart run once per wake.
    return m_nPowerState == POWER_SUSPEND_PENDING || m_nPowerState == POWER_SUSPENDED;
}

bool CMainWnd::HandlePowerState()
{
    // None of these ticks re-arms the timer: it keeps its last period.
    switch (m_nPowerState) {
    case POWER_SUSPEND_PENDING:
        SaveAndDisconnect();
        m_pLoop->SuspendStepDone();
        m_nPowerState = POWER_SUSPENDED;
        PublishMetrics(); // the link is down now: a watcher should see why the polls stop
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
    m_pLoop->ArmTimer(static_cast<std::uint32_t>(m_nLoopDelay));
    if (CountDown(m_nObserveCountdown, m_nObserveTime))
        ObserveMaintenance();
    if (!CountDown(m_nUpdateCountdown, m_nUpdateTime))
        return;
    PollController();
    m_status.polled = true;
    m_status.reachable = m_pClient && m_pClient->IsConnected() != 0;
    platform::ReportServiceStatus(CurrentStatusLine());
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
    m_pLoop->SleepUnlessNotified(kSuspendedSleepTicks * m_nLoopDelay);
}

void CMainWnd::SaveAtEnd()
{
    // Records acknowledged since the last store would otherwise be lost with the process: a
    // poll that did not complete, or the poll whose store failed. Where everything is kept
    // already, nothing is written.
    if (m_bDataSetTakenUp && (m_bUnstoredMerges || m_bStoringFails))
        m_bStopSaveFailed = !StoreDataSet();
}

void CMainWnd::StartSubsystems()
{
    // Told once, at the start: only an administrator changes the directory's mode.
    m_status.dataDirectoryUnprotected = platform::SharedDirectoryLacksStickyBit(m_strPath + m_strDatFile);
    // No name is looked up and no other family is tried: an address that is not dotted IPv4
    // (or names no host: 0.0.0.0) is never connected to, and the state line says why.
    const std::uint32_t address = platform::ParseIPv4(m_strHost.c_str());
    m_status.controllerAddressUnusable = address == platform::kNoIPv4Address || address == 0;
    RemoveLeftoverTemporaries();
    m_pClient = std::make_unique<CControllerClient>();
    m_pClient->Startup(); // a failed start shows as failed connects, retried at every full poll
    m_pMsv = std::make_unique<CMSVinterface>();
    m_strCabinetSerial.clear();
    m_strRobotSerial.clear();
    UpdateIdentity(nullptr);
    // The block begins without serials; Reconcile then takes the stored set up from the files.
    m_dataSet.Init("", "", m_strPath + m_strDatFile, m_strPath + m_strBakFile, m_strPath + m_strTmpFile,
                   m_strPath + m_strRplFile);
    m_dataSet.SetSerials(m_strRobotSerial, m_strCabinetSerial);
    m_dataSet.Reconcile();
    m_bDataSetTakenUp = true;
}

void CMainWnd::RemoveLeftoverTemporaries()
{
    const std::pair<std::string, platform::FileRole> rewrittenFiles[] = {
        {m_strPath + m_strDatFile, platform::FileRole::Own},
        {m_strPath + m_strBakFile, platform::FileRole::Own},
        {m_strPath + m_strTmpFile, platform::FileRole::Own},
        {m_strPath + m_strRplFile, platform::FileRole::Shared},
        {m_strPath + m_strExpFile, platform::FileRole::Shared},
        {m_strMetricsFile, platform::FileRole::Shared}, // empty when no metrics file is kept
    };
    for (const auto& [path, role] : rewrittenFiles)
        platform::RemoveLeftoverTemporaries(path, role);
}

void CMainWnd::ReleaseSubsystems()
{
    if (m_pClient) {
        if (m_pClient->IsConnected() != 0) {
            m_pClient->Disconnect();
            m_pClient->Cleanup();
        }
        // Released whether connected or not, so that no receiver thread outlives the cycle.
        m_pClient.reset();
    }
    m_pMsv.reset();
}

void CMainWnd::ObserveMaintenance()
{
    CheckMaintenance();
}

void CMainWnd::PollController()
{
    RecordPollOutcome(PollAndStore());
    PublishMetrics();
}

bool CMainWnd::PollAndStore()
{
    if (m_dataSet.Block.Started == 0)
        m_dataSet.MarkStarted();
    // Once a store has failed, nothing more is taken over until a store succeeds again: the
    // controller keeps what it is refused, while taken over it would be lost with the process.
    if (m_bStoringFails && !StoreDataSet()) {
        RefuseRecords();
        return false;
    }
    if (!ConnectIfNeeded())
        return false;
    if (!PollSystemRecord())
        return false;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        // What was merged so far stays in memory until a poll completes.
        if (!PollAxisRecord(axis))
            return false;
    }
    StoreDataSet();
    if (!WriteExport(m_dataSet.Block, m_strPath + m_strExpFile)) {
        m_status.lastWriteFailure = m_strExpFile;
        m_status.lastWriteFailureTime = platform::CurrentTime64();
    }
    m_dataSet.Reconcile();
    m_status.lastPollTime = platform::CurrentTime64();
    return true;
}

bool CMainWnd::StoreDataSet()
{
    const bool kept = m_dataSet.StoreAndCommit();
    m_bStoringFails = !kept;
    if (kept) {
        m_bUnstoredMerges = false;
    } else {
        m_status.lastWriteFailure = m_dataSet.IsYoung() ? m_strTmpFile : m_strDatFile;
        m_status.lastWriteFailureTime = platform::CurrentTime64();
    }
    return kept;
}

void CMainWnd::RefuseRecords()
{
    if (!ConnectIfNeeded())
        return;
    unsigned char system[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (m_pClient->GetSystemRecord(system) != 1)
        return;
    RefuseReply();
    for (int axis = 0; axis < kAxisCount; ++axis) {
        unsigned char reply[CONTROLLER_AXIS_REPLY_SIZE] = {};
        if (m_pClient->GetAxisRecord(axis, reply) != 1)
            return;
        RefuseReply();
    }
}

void CMainWnd::RefuseReply()
{
    m_pClient->Acknowledge(0);
    ++m_nRefusedRecords;
}

bool CMainWnd::StoreBeforeIdentityChange()
{
    return !m_bUnstoredMerges || !m_dataSet.IdentityChanges() || StoreDataSet();
}

// A complete poll's time is already in m_status.lastPollTime.
void CMainWnd::RecordPollOutcome(bool complete)
{
    ++m_health.polls;
    if (complete)
        return;
    ++m_health.failedPolls;
    m_health.lastFailureTime = platform::CurrentTime64();
}

void CMainWnd::PublishMetrics()
{
    if (m_strMetricsFile.empty())
        return;
    const std::int64_t now = platform::CurrentTime64();
    m_health.lastSuccessTime = m_status.lastPollTime;
    m_health.linkUp = m_pClient && m_pClient->IsConnected() != 0;
    m_health.rejectedRecords = m_nRejectedRecords;
    m_health.refusedRecords = m_nRefusedRecords;
    m_health.storingFails = m_bStoringFails;
    m_health.unaskedFrameCloses = m_pClient ? m_pClient->UnaskedFrameCloses() : 0;
    m_health.powerState = m_nPowerState;
    // Read afresh each time, so that a maintenance entered on the front end shows at once.
    const ParameterFile parameters = ReadParameterFile(m_strPath + m_strParFile);
    NoteParameterFile(parameters);
    const std::vector<MaintenanceDueTime> maintenance = MaintenanceDueTimes(
        parameters, static_cast<std::uint32_t>(m_dataSet.Block.Started), static_cast<std::uint32_t>(now));
    const std::string text = RenderMetrics(m_dataSet.Block, m_dataSet.IsYoung(), m_health, maintenance);
    if (!WriteMetricsFile(m_strMetricsFile, text)) {
        m_status.lastWriteFailure = m_strMetricsFile;
        m_status.lastWriteFailureTime = now;
    }
}

void CMainWnd::NoteParameterFile(const ParameterFile& file)
{
    m_status.parameterFile = m_strParFile;
    m_status.parameterFileVerdict = file.verdict;
    m_status.maintenanceNamesTooLong = file.namesTooLong;
    m_health.parameterFileOverLimit = IsOverLimit(file);
}

std::string CMainWnd::CurrentStatusLine()
{
    m_status.controller = m_strHost + ":" + std::to_string(m_nPort);
    m_status.setStarted = m_dataSet.Block.Started;
    m_status.setYoung = m_dataSet.IsYoung();
    m_status.storingFails = m_bStoringFails;
    m_status.foreignFile = platform::LastForeignFile();
    m_status.unaskedFrameCloses = m_pClient ? m_pClient->UnaskedFrameCloses() : 0;
    return StatusLine(m_status);
}

bool CMainWnd::ConnectIfNeeded()
{
    if (!m_pClient)
        return false;
    if (m_pClient->IsConnected() != 0)
        return true;
    return !m_status.controllerAddressUnusable && m_pClient->Connect(m_strHost, m_nPort) != 0;
}

bool CMainWnd::PollSystemRecord()
{
    unsigned char reply[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (m_pClient->GetSystemRecord(reply) != 1)
        return false;
    SystemRecord record{};
    std::memcpy(&record, reply, sizeof record);
    UpdateIdentity(&record);
    m_dataSet.SetSerials(m_strRobotSerial, m_strCabinetSerial);
    // A change of robot or cabinet takes up another set; the records of this one that a poll
    // cut short left in memory go to its files first, or the change waits for the next poll.
    if (!StoreBeforeIdentityChange()) {
        RefuseReply();
        return false;
    }
    m_dataSet.CheckIdentity("Robot");
    m_dataSet.CheckIdentity("Cabinet");
    MergeSystem(m_dataSet.Block.System, record);
    m_bUnstoredMerges = true;
    m_pClient->Acknowledge(1);
    return true;
}

bool CMainWnd::PollAxisRecord(int axis)
{
    unsigned char reply[CONTROLLER_AXIS_REPLY_SIZE] = {};
    if (m_pClient->GetAxisRecord(axis, reply) != 1)
        return false;
    AxisRecord record{};
    std::memcpy(&record, reply, sizeof record);
    // A reply that would poison a total is answered as one that failed its checks.
    if (!MergeSoundAxis(m_dataSet.Block.Axes[axis], record)) {
        ++m_nRejectedRecords;
        m_pClient->Acknowledge(0);
        return false;
    }
    m_bUnstoredMerges = true;
    m_pClient->Acknowledge(1);
    return true;
}

void CMainWnd::SaveAndDisconnect()
{
    // Stored where a complete poll would store it: the temporary file while the set is young
    // (in the data and backup file it would replace the committed set of the robot connected
    // before), else committed, finishing a commit that is due or was cut short.
    m_dataSet.StoreAndCommit();
    if (m_pClient && m_pClient->IsConnected() != 0) {
        m_pClient->Disconnect();
        m_pClient->Cleanup();
    }
}

void CMainWnd::RestartLink()
{
    if (m_pClient)
        m_pClient->Startup();
}
