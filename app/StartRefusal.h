#pragma once
// Why the program did not start, and the exit status each reason ends the Linux service
// with. The unit restarts a failure but not an intended stop (a second instance, the run
// switch off); the manual page lists them all.

enum class StartRefusal {
    None,
    Other,                 // COM or the main loop could not be set up
    SettingsUnreadable,    // the settings file could be neither read nor written back
    SettingsFolderMissing, // the folder that should hold the settings file does not exist
    LockUnusable,          // the single-instance lock could not be set up
    SecondInstance,        // another instance holds the lock
    RunSwitchOff,          // DURstate is 0
};

constexpr int kExitUsage = 2;
// The program ran and was stopped, but the last save of what it had taken over failed: those
// records are lost. An input/output error, as sysexits.h names it.
constexpr int kExitLastSaveFailed = 74;

constexpr int ExitStatusFor(StartRefusal refusal)
{
    switch (refusal) {
    case StartRefusal::None: return 0;
    case StartRefusal::Other: return 1;
    case StartRefusal::SettingsUnreadable: return 3;
    case StartRefusal::SettingsFolderMissing: return 4;
    case StartRefusal::LockUnusable: return 5;
    case StartRefusal::SecondInstance: return 6;
    case StartRefusal::RunSwitchOff: return 7;
    }
    return 1;
}
