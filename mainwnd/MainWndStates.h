#pragma once
// State values of the main window.

#include "outputs/PowerStates.h"

#include <cstdint>

// The one timer of the main window.
constexpr unsigned IDT_CYCLE = 1;

// Once-a-day latch of the maintenance check (m_nMaintenanceLatch).
constexpr std::int32_t MAINT_IDLE = 0; // a check ran earlier; waiting for the next morning
constexpr std::int32_t MAINT_DUE = 1;  // a check is due at the next observation
constexpr std::int32_t MAINT_DONE = 2; // the check ran; waiting for the afternoon
