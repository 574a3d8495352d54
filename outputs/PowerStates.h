#pragma once
// The main window's pending power state, which the metrics file reports by name. The values
// are declared here, below the main window, so that the report needs nothing of the window's.

#include <cstdint>

// Pending power state (m_nPowerState): what the next tick does.
constexpr std::int32_t POWER_RUNNING = 0;         // each tick polls
constexpr std::int32_t POWER_SUSPEND_PENDING = 1; // the next tick saves and disconnects
constexpr std::int32_t POWER_SUSPENDED = 2;       // each tick only sleeps
constexpr std::int32_t POWER_RESUME_PENDING = 3;  // the next tick restarts the link
