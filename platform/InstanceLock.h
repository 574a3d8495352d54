#pragma once
// The single-instance lock: a named lock held by at most one process, released by the
// system when that process ends, however it ends.

#include <string>

namespace platform {

enum class InstanceLockResult {
    Acquired,      // this process holds the lock until it ends
    HeldElsewhere, // another process holds it
    Unavailable,   // the lock could not be set up, so nobody can tell
};

struct InstanceLockOutcome {
    InstanceLockResult result = InstanceLockResult::Unavailable;
    // Unless Acquired: the lock's name or file and why it cannot be had, in the system's
    // words, for the administrator ("lock file /run/voroziver/voroziver.lock: Permission
    // denied").
    std::string reason;
};

// Never released explicitly. On Linux the lock is an flock on a file: the file named by
// VOROZIVER_LOCK, or /run/voroziver/voroziver.lock whatever the name, so that the unit and a
// start by hand use the same file. It is Unavailable when anything but a regular file stands
// at its name, a link included, or when its directory lies behind a link that neither root
// nor this account made: the file is never created where such a link leads.
InstanceLockOutcome AcquireInstanceLock(const std::string& name);

} // namespace platform
