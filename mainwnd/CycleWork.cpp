#include "mainwnd/CycleWork.h"

#include "ProgramVersion.h"

#include "dataset/Merge.h"
#include "link/ControllerClient.h"
#include "mainwnd/MaintenanceSchedule.h"
#include "mainwnd/SettingsReload.h"
#include "messages/CMSVinterface.h"
#include "outputs/ExportWriter.h"
#include "platform/Clock.h"
#include "platform/DataDirectory.h"
#include "platform/LeftoverTemporaries.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsLocation.h"
#include "platform/Socket.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

const char kTemporaryFile[] = "$DURtmp.bin";

} // namespace

CycleWork::CycleWork(JournalWriter journal)
    : m_journal(std::move(journal)),
      m_history(m_historyWriter,
                [this](ExchangeHistory::Result result, const DataSetBlock& set, const std::string& section,
                       const std::string& component, const std::string& serialNumber) {
                    NoteExchange(result, set, section, component, serialNumber);
                })
{
    m_dataSet.SetExchangeHistory(&m_history);
}
CycleWork::~CycleWork() = default;

void CycleWork::SaveAtEnd()
{
    // Records acknowledged since the last store would otherwise be lost with the process: a
    // poll that did not complete, or the poll whose store failed. Where everything is kept
    // already, nothing is written.
    if (m_bDataSetTakenUp && (m_bUnstoredMerges || m_bStoringFails))
        m_bStopSaveFailed = !StoreDataSet();
}

void CycleWork::StartSubsystems(const CSettings& settings)
{
    m_settings = settings;
    // First, so that what the start itself does (a commit due since the last run) follows it.
    m_journal.Started({kProgramVersion, platform::SettingsStoreName(), m_settings.m_strPath,
                       m_settings.m_strHost + ":" + std::to_string(m_settings.m_nPort)});
    m_maintenance.MakeDue();
    // Told once, at the start: only an administrator changes the directory's mode.
    m_status.dataDirectoryUnprotected = platform::SharedDirectoryLacksStickyBit(DataPath(m_settings.m_strDatFile));
    NoteControllerAddress();
    RemoveLeftoverTemporaries();
    m_pClient = std::make_unique<CControllerClient>();
    m_pClient->Startup(); // a failed start shows as failed connects, retried at every full poll
    m_pMsv = std::make_unique<CMSVinterface>();
    m_identity.Forget();
    LearnIdentity();
    // The block begins without serials; Reconcile then takes the stored set up from the files.
    m_dataSet.Init("", "", DataPath(m_settings.m_strDatFile), DataPath(m_settings.m_strBakFile), DataPath(kTemporaryFile),
                   DataPath(m_settings.m_strRplFile));
    m_dataSet.SetSerials(m_identity.RobotSerial(), m_identity.CabinetSerial());
    m_dataSet.Reconcile();
    m_bDataSetTakenUp = true;
    NoteSetStored(m_dataSet.IsYoung()); // taken up from the files, or committed by Reconcile
    TellJournal();
}

void CycleWork::NoteControllerAddress()
{
    // No name is looked up and no other family is tried: an address that is not dotted IPv4
    // (or names no host: 0.0.0.0) is never connected to, and the state line says why.
    const std::uint32_t address = platform::ParseIPv4(m_settings.m_strHost.c_str());
    m_status.controllerAddressUnusable = address == platform::kNoIPv4Address || address == 0;
}

void CycleWork::TakeUpReload(const SettingsReload& reload)
{
    if (reload.usable) {
        const bool controllerMoved =
            reload.settings.m_strHost != m_settings.m_strHost || reload.settings.m_nPort != m_settings.m_nPort;
        m_settings = reload.settings;
        m_dataSet.HistoryPath = DataPath(m_settings.m_strRplFile);
        NoteControllerAddress();
        // The next poll connects to the controller the settings name now. A poll is never
        // in flight here: the cycle's steps run one at a time.
        if (controllerMoved && LinkUp()) {
            m_pClient->Disconnect();
            m_pClient->Cleanup();
            m_pClient->Startup();
        }
    }
    JournalReload(reload);
    platform::ReportServiceStatus(CurrentStatusLine());
}

void CycleWork::JournalReload(const SettingsReload& reload)
{
    // Settings that cannot be used are a warning: the service runs on, but not as the file
    // now says.
    Journal(reload.usable ? platform::JournalPriority::Notice : platform::JournalPriority::Warning,
            SettingsReloadText(reload));
}

void CycleWork::RemoveLeftoverTemporaries()
{
    const std::pair<std::string, platform::FileRole> rewrittenFiles[] = {
        {DataPath(m_settings.m_strDatFile), platform::FileRole::Own},
        {DataPath(m_settings.m_strBakFile), platform::FileRole::Own},
        {DataPath(kTemporaryFile), platform::FileRole::Own},
        {DataPath(m_settings.m_strRplFile), platform::FileRole::Shared},
        {DataPath(m_settings.m_strExpFile), platform::FileRole::Shared},
        {m_settings.m_strMetricsFile, platform::FileRole::Shared}, // empty when no metrics file is kept
    };
    for (const auto& [path, role] : rewrittenFiles)
        platform::RemoveLeftoverTemporaries(path, role);
}

void CycleWork::LearnIdentity()
{
    if (ConnectIfNeeded())
        m_identity.AskController(*m_pClient);
}

void CycleWork::ReleaseSubsystems()
{
    SaveAtEnd();
    m_journal.Stopping(m_bStopSaveFailed);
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

void CycleWork::ObserveMaintenance(bool forced)
{
    if (forced)
        m_maintenance.MakeDue();
    CheckMaintenance();
}

bool CycleWork::CheckMaintenance()
{
    MaintenanceCheckReport report;
    const MaintenanceSources sources{m_settings.m_strVersionKey, DataPath(m_settings.m_strParFile)};
    const bool carriedOut = m_maintenance.Run(sources, m_dataSet, m_pMsv.get(), report);
    if (report.file)
        NoteParameterFile(*report.file);
    if (report.remindersHeldBack) {
        m_status.remindersHeldBack = *report.remindersHeldBack;
        m_health.remindersHeldBack += *report.remindersHeldBack;
    }
    m_journal.RemindersPosted(report.posted, report.refusedPosts);
    TellJournal();
    return carriedOut;
}

void CycleWork::PollController()
{
    m_bAnsweredThisPoll = false;
    RecordPollOutcome(PollAndStore());
    PublishMetrics();
    m_status.polled = true;
    NoteControllerAnswers();
    platform::ReportServiceStatus(CurrentStatusLine());
    TellJournal();
}

void CycleWork::NoteControllerAnswers()
{
    if (m_bAnsweredThisPoll)
        m_status.reachable = true;
    else if (!LinkUp())
        m_status.reachable = false;
}

void CycleWork::Journal(platform::JournalPriority priority, const std::string& text)
{
    m_journal.Note(priority, text);
}

bool CycleWork::LinkUp() const { return m_pClient && m_pClient->IsConnected() != 0; }

bool CycleWork::PollAndStore()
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
    NoteFileWrite(m_settings.m_strExpFile, WriteExport(m_dataSet.Block, DataPath(m_settings.m_strExpFile)));
    m_dataSet.Reconcile();
    m_status.lastPollTime = platform::CurrentTime64();
    m_status.rejectingAxisRecords = false;
    return true;
}

bool CycleWork::StoreDataSet()
{
    const bool young = m_dataSet.IsYoung();
    const bool kept = m_dataSet.StoreAndCommit();
    m_bStoringFails = !kept;
    if (kept) {
        NoteSetStored(young);
        m_bUnstoredMerges = false;
        m_status.refusingReplies = false;
    } else {
        m_status.storeFile = m_dataSet.IsYoung() ? kTemporaryFile : m_settings.m_strDatFile;
        m_status.storeFailureTime = platform::CurrentTime64();
    }
    return kept;
}

void CycleWork::RefuseRecords()
{
    if (!ConnectIfNeeded())
        return;
    unsigned char system[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (m_pClient->GetSystemRecord(system) != 1)
        return;
    m_bAnsweredThisPoll = true;
    RefuseReply();
    for (int axis = 0; axis < kAxisCount; ++axis) {
        unsigned char reply[CONTROLLER_AXIS_REPLY_SIZE] = {};
        if (m_pClient->GetAxisRecord(axis, reply) != 1)
            return;
        RefuseReply();
    }
}

void CycleWork::RefuseReply()
{
    m_pClient->Acknowledge(0);
    ++m_nRefusedRecords;
    m_status.refusingReplies = true;
}

bool CycleWork::StoreBeforeIdentityChange()
{
    return !m_bUnstoredMerges || !m_dataSet.IdentityChanges() || StoreDataSet();
}

// A complete poll's time is already in m_status.lastPollTime.
void CycleWork::RecordPollOutcome(bool complete)
{
    ++m_health.polls;
    if (complete)
        return;
    ++m_health.failedPolls;
    m_health.lastFailureTime = platform::CurrentTime64();
}

void CycleWork::PublishMetrics()
{
    if (m_settings.m_strMetricsFile.empty())
        return;
    const std::int64_t now = platform::CurrentTime64();
    m_health.lastSuccessTime = m_status.lastPollTime;
    m_health.linkUp = LinkUp();
    m_health.rejectedRecords = m_nRejectedRecords;
    m_health.refusedRecords = m_nRefusedRecords;
    m_health.storingFails = m_bStoringFails;
    m_health.unaskedFrameCloses = m_pClient ? m_pClient->UnaskedFrameCloses() : 0;
    m_health.powerState = static_cast<std::int32_t>(m_linkState);
    // Read afresh each time, so that a maintenance entered on the front end shows at once.
    const ParameterFile parameters = ReadParameterFile(DataPath(m_settings.m_strParFile));
    NoteParameterFile(parameters);
    const std::vector<MaintenanceDueTime> maintenance = MaintenanceDueTimes(
        parameters, static_cast<std::uint32_t>(m_dataSet.Block.Started), static_cast<std::uint32_t>(now));
    const std::string text = RenderMetrics(m_dataSet.Block, m_dataSet.IsYoung(), m_health, maintenance);
    NoteFileWrite(m_settings.m_strMetricsFile, WriteMetricsFile(m_settings.m_strMetricsFile, text));
}

void CycleWork::NoteSetStored(bool young)
{
    m_storedSetStarted = m_dataSet.Block.Started;
    m_bStoredYoung = young;
}

bool CycleWork::SetInProbation() const
{
    // Probation is a matter of time, but a set that came of age is committed only by a store
    // after it: until then the files hold it as young. A set not stored yet (begun or taken up
    // by this poll) stands where its time puts it.
    return m_dataSet.Block.Started == m_storedSetStarted ? m_bStoredYoung : m_dataSet.IsYoung();
}

void CycleWork::NoteFileWrite(const std::string& name, bool written)
{
    if (written)
        m_status.FileWritten(name);
    else
        m_status.FileFailed(name, platform::CurrentTime64());
}

void CycleWork::NoteExchange(ExchangeHistory::Result result, const DataSetBlock& set, const std::string& section,
                             const std::string& component, const std::string& serialNumber)
{
    const std::string& history = m_settings.m_strRplFile;
    NoteFileWrite(history, result != ExchangeHistory::Result::Failed);
    if (result == ExchangeHistory::Result::Failed)
        return;
    const std::string exchange =
        std::to_string(set.Started) + " " + section + " " + component + " " + serialNumber;
    if (!m_exchangesTold.insert(exchange).second)
        return;
    if (result == ExchangeHistory::Result::Recorded)
        m_journal.ExchangeRecorded(history, section, component, serialNumber);
    else
        m_journal.ExchangeNotRecorded(history, section, component, serialNumber);
}

void CycleWork::NoteParameterFile(const ParameterFile& file)
{
    m_status.parameterFile = m_settings.m_strParFile;
    m_status.parameterFileVerdict = file.verdict;
    m_status.maintenanceNamesTooLong = file.namesTooLong;
    m_health.parameterFileOverLimit = IsOverLimit(file);
}

std::string CycleWork::CurrentStatusLine()
{
    return StatusLine(CurrentFacts());
}

const StatusFacts& CycleWork::CurrentFacts()
{
    m_status.controller = m_settings.m_strHost + ":" + std::to_string(m_settings.m_nPort);
    m_status.setStarted = m_dataSet.Block.Started;
    m_status.setYoung = SetInProbation();
    m_status.setRobot = SerialFieldText(m_dataSet.Block.RobotSerial);
    m_status.storingFails = m_bStoringFails;
    m_status.refusedRecords = m_nRefusedRecords;
    m_status.rejectedRecords = m_nRejectedRecords;
    m_status.foreignFile = platform::LastForeignFile();
    m_status.unaskedFrameCloses = m_pClient ? m_pClient->UnaskedFrameCloses() : 0;
    return m_status;
}

bool CycleWork::ConnectIfNeeded()
{
    if (!m_pClient)
        return false;
    if (m_pClient->IsConnected() != 0)
        return true;
    return !m_status.controllerAddressUnusable && m_pClient->Connect(m_settings.m_strHost, m_settings.m_nPort) != 0;
}

bool CycleWork::PollSystemRecord()
{
    unsigned char reply[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (m_pClient->GetSystemRecord(reply) != 1)
        return false;
    m_bAnsweredThisPoll = true;
    SystemRecord record{};
    std::memcpy(&record, reply, sizeof record);
    m_identity.TakeFrom(record);
    m_dataSet.SetSerials(m_identity.RobotSerial(), m_identity.CabinetSerial());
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

bool CycleWork::PollAxisRecord(int axis)
{
    unsigned char reply[CONTROLLER_AXIS_REPLY_SIZE] = {};
    if (m_pClient->GetAxisRecord(axis, reply) != 1)
        return false;
    AxisRecord record{};
    std::memcpy(&record, reply, sizeof record);
    // A reply that would poison a total is answered as one that failed its checks.
    if (!MergeSoundAxis(m_dataSet.Block.Axes[axis], record)) {
        ++m_nRejectedRecords;
        m_status.rejectingAxisRecords = true;
        m_pClient->Acknowledge(0);
        return false;
    }
    m_bUnstoredMerges = true;
    m_pClient->Acknowledge(1);
    return true;
}

void CycleWork::SaveAndDisconnect()
{
    // Stored where a complete poll would store it: the temporary file while the set is young
    // (in the data and backup file it would replace the committed set of the robot connected
    // before), else committed, finishing a commit that is due or was cut short.
    const bool young = m_dataSet.IsYoung();
    if (m_dataSet.StoreAndCommit())
        NoteSetStored(young);
    if (m_pClient && m_pClient->IsConnected() != 0) {
        m_pClient->Disconnect();
        m_pClient->Cleanup();
    }
    m_linkState = PowerState::Suspended;
    PublishMetrics(); // the link is down now: a watcher should see why the polls stop
    TellJournal();
}

void CycleWork::RestartLink()
{
    if (m_pClient)
        m_pClient->Startup();
    m_linkState = PowerState::Running;
}
