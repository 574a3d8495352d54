#pragma once
// For tests only: fixes and moves the time every reading of the clock returns, so that
// tests of the two-day probation, the daily latch and due dates need not sleep.

#include <cstdint>

namespace platform {

// While fixed, every reading of the clock returns the fixed time.
void FixTime(std::int64_t t);
void AdvanceTime(std::int64_t seconds);
void UseSystemTime();

} // namespace platform
