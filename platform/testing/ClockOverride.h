#pragma once
// For tests only: puts another source of the current time in place of the system's, so
// that a test library can fix and move the time every reading of the clock returns.

#include <cstdint>

namespace platform::testing {

// Returns the current time in seconds since 1970-01-01 00:00 UTC.
using TimeSource = std::int64_t (*)();

// The system's own reading, for a source that starts from it.
std::int64_t SystemTime();

// Makes source the one every reading of the clock asks; nullptr puts the system's back.
void InstallTimeSource(TimeSource source);

} // namespace platform::testing
