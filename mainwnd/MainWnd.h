#pragma once
// The main cycle: owner of everything for the whole run. Its start reads the settings and
// starts the work; its one timer drives the cycle (power steps, the maintenance observation,
// the full poll of the controller); its end releases what it holds.

#include "config/Settings.h"
#include "mainwnd/MetricsFile.h"
#include "mainwnd/ParameterFile.h"
#include "mainwnd/StatusLine.h"
#include "dataset/DurDataSet.h"
#include "mainwnd/MainWndStates.h"
#include "platform/LoopClient.h"
#include "xml/HistoryWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CControllerClient;
class CMSVinterface;

class CMainWnd : public platform::LoopClient, public CSettings {
public:
    CMainWnd();
    ~CMainWnd() override;

    // Why the start was refused, for the program's exit status.
    enum class CreateRefusal { None, RunSwitchOff, SettingsUnreadable };

    // Refuses to run when the run switch is 0 or the settings cannot be completed;
    // m_createRefusal then says which.
    bool Start(platform::LoopControl& loop) override;
    void End() override;
    // One tick: a pending suspend or resume step, or else the regular cycle.
    void Tick() override;
    // Each records the notice for the next tick. One wake may bring two resume notices
    // (after a user's input and after an unattended wake): only the first after a suspend
    // resumes, and a resume without a suspend before it changes nothing.
    void Suspend() override;
    void Resume() override;

    // True if the tick was used for a pending suspend or resume.
    bool HandlePowerState();
    void Poll();
    // Counts counter down by one loop delay; true when it has run out (then it holds reload).
    bool CountDown(std::int32_t& counter, std::int32_t reload);

    // Sets m_strRobotSerial and m_strCabinetSerial from the system record, or, without one,
    // from a record fetched from the controller now. 1 if the texts were set, else 0.
    int UpdateIdentity(const SystemRecord* record);
    // The once-a-day maintenance check; false when it was not carried out.
    bool CheckMaintenance();

    platform::LoopControl* m_pLoop = nullptr; // the loop that drives the cycle, from the start on
    std::unique_ptr<CControllerClient> m_pClient; // created at the start, released at the end
    HistoryWriter m_historyWriter; // where m_dataSet records exchanges; outlives it
    CDurDataSet m_dataSet;
    std::unique_ptr<CMSVinterface> m_pMsv; // created at the start, released at the end
    bool m_bDataSetTakenUp = false;        // the data set was taken up from its files at the start

    std::string m_strTmpFile;
    std::string m_strRobotSerial;
    std::string m_strCabinetSerial;
    std::int32_t m_nMaintenanceLatch = MAINT_IDLE;
    std::int32_t m_nPowerState = POWER_RUNNING;
    CreateRefusal m_createRefusal = CreateRefusal::None;
    std::int32_t m_nUpdateCountdown = 0;  // ms until the next full poll
    std::int32_t m_nObserveCountdown = 0; // ms until the next maintenance observation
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
    // The last save at the end of the program failed: what was merged since the last store
    // is lost. The exit status says so.
    bool m_bStopSaveFailed = false;
    // What the state line shows, brought up to date by every full poll.
    StatusFacts m_status;
    // How the polls went since start, for the metrics file.
    PollHealth m_health;

    // The state line for the service manager, from m_status and the data set.
    std::string CurrentStatusLine();

protected:
    // The work of the cycle, each step in one place. Tests may override these to see which
    // tick ran what; an override calls the base version.
    // The start, once the settings are complete: client, message interface, identity, data set.
    virtual void StartSubsystems();
    // The end: releases the client and the message interface.
    virtual void ReleaseSubsystems();
    // The maintenance check: at an observation, and forced after a resume.
    virtual void ObserveMaintenance();
    // A full poll of the controller: records, merge, storing, export, reconciliation.
    virtual void PollController();
    // The suspend step: stores the data set as a complete poll would, closes the link.
    virtual void SaveAndDisconnect();
    // The resume step after the maintenance check: restarts the socket library.
    virtual void RestartLink();

private:
    bool AwaitsResume() const;
    void SleepWhileSuspended();
    // At the end of the program: what was acknowledged since the last store is stored.
    void SaveAtEnd();
    // Removes what saves of an earlier run, ended by a kill or a power cut, left beside every
    // file the service rewrites. Only one instance runs, and nothing was saved yet: no save of
    // this run is in flight.
    void RemoveLeftoverTemporaries();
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
    // Rewrites the metrics file when DURmetrics names one; a failure touches nothing else.
    void PublishMetrics();
    // Notes for the state line and the metrics what a reading of the parameter file found.
    void NoteParameterFile(const ParameterFile& file);
    // The daily check's reminders: one for each item that is due or in one of its reminder
    // windows, at most kMostRemindersADay; messages null posts none (an office installation).
    void RemindOfDueItems(const std::vector<MaintenanceEntry>& items, std::uint32_t now, CMSVinterface* messages);
    // Steps of the full poll; false ends the tick.
    bool ConnectIfNeeded();
    bool PollSystemRecord();
    bool PollAxisRecord(int axis);
};
