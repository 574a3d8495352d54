#pragma once
// Why the program did not start, and the exit status each reason ends the Linux service
// with. The statuses are those of sysexits.h, so that the service manager names each by what
// it means (systemctl status shows "status=75/TEMPFAIL"); the LSB numbers below 8 would be
// read as "not installed", "not configured" and the like, whatever the program meant. The
// unit restarts a failure but not what a restart cannot mend (a second instance, the run
// switch off, a setting it cannot use).

enum class StartRefusal {
    None,
    Other,                 // COM or the main loop could not be set up
    SettingsUnreadable,    // the settings file could be neither read nor written back
    SettingsFolderMissing, // the folder that should hold the settings file does not exist
    LockUnusable,          // the single-instance lock could not be set up
    SecondInstance,        // another instance holds the lock
    RunSwitchOff,          // DURstate is 0
    SettingsUnusable,      // a setting holds a value the service cannot use
};

constexpr int kExitUsage = 64; // EX_USAGE
// The program ran and was stopped, but the last save of what it had taken over failed: those
// records are lost. An input/output error, as sysexits.h names it.
constexpr int kExitLastSaveFailed = 74; // EX_IOERR

constexpr int ExitStatusFor(StartRefusal refusal)
{
    switch (refusal) {
    case StartRefusal::None: return 0;
    case StartRefusal::Other: return 71;                 // EX_OSERR
    case StartRefusal::SettingsUnreadable: return 66;    // EX_NOINPUT: cannot be read
    case StartRefusal::SettingsFolderMissing: return 66; // EX_NOINPUT: does not exist
    case StartRefusal::LockUnusable: return 73;          // EX_CANTCREAT
    case StartRefusal::SecondInstance: return 75;        // EX_TEMPFAIL: try again once it ended
    case StartRefusal::RunSwitchOff: return 78;          // EX_CONFIG: configured not to run
    case StartRefusal::SettingsUnusable: return 78;      // EX_CONFIG: a restart would fail the same way
    }
    return 71;
}

struct ExitStatusMeaning {
    int status;
    const char* meaning;
};

// Every status the Linux program ends with, in one place: --help prints it, and the manual
// page, the README and the unit are checked against it.
inline constexpr ExitStatusMeaning kExitStatusTable[] = {
    {ExitStatusFor(StartRefusal::None), "stopped by a signal"},
    {kExitUsage, "wrong command line"},
    {ExitStatusFor(StartRefusal::SettingsFolderMissing), "settings file missing or unreadable"},
    {ExitStatusFor(StartRefusal::Other), "the system refused the main loop or COM"},
    {ExitStatusFor(StartRefusal::LockUnusable), "lock file unusable"},
    {kExitLastSaveFailed, "the last save failed"},
    {ExitStatusFor(StartRefusal::SecondInstance), "another instance runs"},
    {ExitStatusFor(StartRefusal::RunSwitchOff), "a setting unusable, or switched off (DURstate 0)"},
};

// Another instance running is an intended stop: the unit counts it as a success.
constexpr bool IsIntendedStop(StartRefusal refusal) { return refusal == StartRefusal::SecondInstance; }

// What a restart cannot mend: another instance, and the settings (switched off, or a value
// the service cannot use), which only the administrator changes. The unit does not restart
// these; status 78 still shows as a failure, so that an unusable setting is seen.
constexpr bool IsRestartPointless(StartRefusal refusal)
{
    return refusal == StartRefusal::SecondInstance || refusal == StartRefusal::RunSwitchOff ||
           refusal == StartRefusal::SettingsUnusable;
}
