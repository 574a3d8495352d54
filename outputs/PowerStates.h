#pragma once
// The main cycle's pending power state: what its next tick does. The metrics file reports it
// by name, so it is declared here, below the cycle, and the report needs nothing of the cycle's.

#include <cstdint>

// The values are those the metrics file and older tools know.
enum class PowerState : std::int32_t {
    Running = 0,        // each tick polls
    SuspendPending = 1, // the next tick saves and disconnects
    Suspended = 2,      // each tick only sleeps
    ResumePending = 3,  // the next tick restarts the link
};
