#pragma once
// For tests only: fixes and moves the time every reading of the clock returns, so that
// tests of the two-day probation, the daily latch and due dates need not sleep.

#include <cstdint>

namespace platform {

// While fixed, every reading of the clock returns the fixed time. The fixed time is a layer
// over the environment current at the first FixTime or AdvanceTime, until UseSystemTime; an
// environment a test makes current in between must end before that.
void FixTime(std::int64_t t);
void AdvanceTime(std::int64_t seconds);
void UseSystemTime();

} // namespace platform
