#pragma once
// State values of the main cycle.

#include <cstdint>

// Pending power state (m_nPowerState): what the next tick does.
constexpr std::int32_t POWER_RUNNING = 0;         // each tick polls
constexpr std::int32_t POWER_SUSPEND_PENDING = 1; // the next tick saves and disconnects
constexpr std::int32_t POWER_SUSPENDED = 2;       // each tick only sleeps
constexpr std::int32_t POWER_RESUME_PENDING = 3;  // the next tick restarts the link

// Once-a-day latch of the maintenance check (m_nMaintenanceLatch).
constexpr std::int32_t MAINT_IDLE = 0; // a check ran earlier; waiting for the next morning
constexpr std::int32_t MAINT_DUE = 1;  // a check is due at the next observation
constexpr std::int32_t MAINT_DONE = 2; // the check ran; waiting for the afternoon
