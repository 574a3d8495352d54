#pragma once
// The work of the main cycle: owner of everything the run keeps (the controller client, the
// message interface, the data set, the identity of the connected equipment, the daily
// maintenance check) and of what the state line, the journal and the metrics file tell
// about it.

#include "config/Settings.h"
#include "dataset/DurDataSet.h"
#include "mainwnd/ControllerIdentity.h"
#include "mainwnd/CycleSteps.h"
#include "mainwnd/MaintenanceCheck.h"
#include "mainwnd/ObservedHistory.h"
#include "mainwnd/ParameterFile.h"
#include "mainwnd/ServiceJournal.h"
#include "mainwnd/StatusLine.h"
#include "outputs/HistoryWriter.h"
#include "outputs/MetricsFile.h"
#include "outputs/PowerStates.h"
#include "platform/Journal.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class CControllerClient;
class CMSVinterface;

class CycleWork : public CycleSteps {
public:
    // journal: where the journal's lines go; the platform's journal in the program.
    explicit CycleWork(JournalWriter journal = platform::WriteJournalLine);
    ~CycleWork() override;
    CycleWork(const CycleWork&) = delete;
    CycleWork& operator=(const CycleWork&) = delete;

    void StartSubsystems(const CSettings& settings) override;
    void ReleaseSubsystems() override;
    void ObserveMaintenance(bool forced) override;
    void PollController() override;
    void SaveAndDisconnect() override;
    void RestartLink() override;
    void TakeUpReload(const SettingsReload& reload) override;

    // The state line for the service manager.
    std::string CurrentStatusLine();
    // A line in the journal from another part of the main cycle (a reload of the settings,
    // say), under the journal's rate limit: the same text more than a few times in ten
    // minutes is summed up in one line.
    void Journal(platform::JournalPriority priority, const std::string& text);
    // The last save at the end of the program failed: what was merged since the last store
    // is lost. The exit status says so.
    bool LastSaveFailed() const { return m_bStopSaveFailed; }
    // What the run holds, to be looked at.
    const CDurDataSet& DataSet() const { return m_dataSet; }
    const ControllerIdentity& Identity() const { return m_identity; }
    bool LinkUp() const;

private:
    // Removes what saves of an earlier run, ended by a kill or a power cut, left beside every
    // file the service rewrites. Only one instance runs, and nothing was saved yet: no save of
    // this run is in flight.
    void RemoveLeftoverTemporaries();
    // Whether the controller's address in the settings can be connected to at all.
    void NoteControllerAddress();
    // Tells the journal what a reload of the settings changed, or why it changed nothing.
    void JournalReload(const SettingsReload& reload);
    // At start, before the data set is taken up from its files: who is connected.
    void LearnIdentity();
    // At the end of the program: what was acknowledged since the last store is stored.
    void SaveAtEnd();
    // The once-a-day maintenance check; false when it was not carried out.
    bool CheckMaintenance();
    // The full poll's work; false when it did not complete.
    bool PollAndStore();
    // Stores the data set where it lives now and notes whether that worked; true when the set
    // is kept in a file.
    bool StoreDataSet();
    // A poll while storing fails: each reply is answered with a negative acknowledgement and
    // nothing is merged, so that the controller keeps the counts and sends them later.
    void RefuseRecords();
    // Answers the reply just received with a negative acknowledgement, because it cannot be kept.
    void RefuseReply();
    // The set in memory holds records that no file holds yet, and the connected equipment
    // is another: they are stored before the set is changed. False when that store failed.
    bool StoreBeforeIdentityChange();
    void RecordPollOutcome(bool complete);
    // Whether the controller answers, after a poll: a reply says yes, a link given up or
    // never made says no, and a poll that lost its reply on a link still up changes nothing.
    void NoteControllerAnswers();
    // The facts of the state line brought up to date, and told to the journal as they changed.
    const StatusFacts& CurrentFacts();
    void TellJournal() { m_journal.Observe(CurrentFacts()); }
    // What the data set's commit did with an exchange, for the journal and the state line.
    void NoteExchange(ExchangeHistory::Result result, const DataSetBlock& set, const std::string& section,
                      const std::string& component, const std::string& serialNumber);
    // A store of the data set succeeded; young: the set was still in probation, so the store
    // kept it in the temporary file rather than committing it.
    void NoteSetStored(bool young);
    // Whether the set is in probation as its files hold it.
    bool SetInProbation() const;
    // A write of one of the files for others worked or failed (name as the settings give it).
    void NoteFileWrite(const std::string& name, bool written);
    // Rewrites the metrics file when DURmetrics names one; a failure touches nothing else.
    void PublishMetrics();
    // Notes for the state line and the metrics what a reading of the parameter file found.
    void NoteParameterFile(const ParameterFile& file);
    // Steps of the full poll; false ends the tick.
    bool ConnectIfNeeded();
    bool PollSystemRecord();
    bool PollAxisRecord(int axis);
    std::string DataPath(const std::string& fileName) const { return m_settings.m_strPath + fileName; }

    CSettings m_settings; // as the cycle read them at its start
    std::unique_ptr<CControllerClient> m_pClient; // created at the start, released at the end
    ServiceJournal m_journal;
    HistoryWriter m_historyWriter; // where m_dataSet records exchanges, through m_history; outlives it
    ObservedHistory m_history;
    std::set<std::string> m_exchangesTold; // a retried commit finds its exchanges recorded: told once
    CDurDataSet m_dataSet;
    std::unique_ptr<CMSVinterface> m_pMsv; // created at the start, released at the end
    ControllerIdentity m_identity;
    MaintenanceCheck m_maintenance;
    // The link as the power steps left it, for the metrics file.
    PowerState m_linkState = PowerState::Running;
    bool m_bDataSetTakenUp = false; // the data set was taken up from its files at the start
    // Axis replies refused since start because merging them would have put a value that is
    // not finite or a negative weight into the totals.
    std::uint64_t m_nRejectedRecords = 0;
    // Storing the data set failed and no store has succeeded since: the records merged up
    // to that store live in memory only, and every reply is refused until a store succeeds,
    // so that the controller keeps their counts.
    bool m_bStoringFails = false;
    // Records acknowledged and merged since the data set was last kept in a file.
    bool m_bUnstoredMerges = false;
    // Data replies refused since start because the data set could not be stored.
    std::uint64_t m_nRefusedRecords = 0;
    bool m_bStopSaveFailed = false;
    std::int64_t m_storedSetStarted = 0; // the set the last successful store was of
    bool m_bStoredYoung = true; // that store kept it young, in the temporary file
    bool m_bAnsweredThisPoll = false; // a record came from the controller in the poll running now
    // What the state line shows, brought up to date by every full poll.
    StatusFacts m_status;
    // How the polls went since start, for the metrics file.
    PollHealth m_health;
};
