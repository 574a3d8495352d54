#pragma once
// The work of the main cycle, one step per operation. The cycle (CMainWnd) decides when each
// step runs, by its countdowns and its power state; the steps do the work. The program's
// steps are CycleWork; a test may stand another set in, or one that notes each step.

class CSettings;
struct SettingsReload;

class CycleSteps {
public:
    virtual ~CycleSteps() = default;

    // The start, once the settings are complete: client, message interface, identity, data set.
    virtual void StartSubsystems(const CSettings& settings) = 0;
    // The end of the program: stores what only memory holds, releases the client and the
    // message interface. Runs after a refused start too.
    virtual void ReleaseSubsystems() = 0;
    // The maintenance check at an observation; forced after a resume, whatever the time of day.
    virtual void ObserveMaintenance(bool forced) = 0;
    // A full poll of the controller: records, merge, storing, export, reconciliation.
    virtual void PollController() = 0;
    // The suspend step: stores the data set as a complete poll would, closes the link.
    virtual void SaveAndDisconnect() = 0;
    // The resume step after the maintenance check: restarts the socket library.
    virtual void RestartLink() = 0;
    // The settings were read again while running: takes up what changed, or tells why the
    // settings in force are kept.
    virtual void TakeUpReload(const SettingsReload& reload) = 0;
};
