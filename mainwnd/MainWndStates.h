#pragma once
// The pending power state of the main cycle: what its next tick does.

#include <cstdint>

// The values are those the metrics file and older tools know.
enum class PowerState : std::int32_t {
    Running = 0,        // each tick polls
    SuspendPending = 1, // the next tick saves and disconnects
    Suspended = 2,      // each tick only sleeps
    ResumePending = 3,  // the next tick restarts the link
};
