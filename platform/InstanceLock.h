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

// Never released explicitly. On Linux the lock is an flock on a file: the file named by
// VOROZIVER_LOCK, or /run/voroziver/voroziver.lock
// whatever the name, so that the unit and a start by hand use the same file.
InstanceLockResult AcquireInstanceLock(const std::string& name);

} // namespace platform
