#pragma once
// The clock: every reading of the current time in the system goes through here, so that
// tests can fix and move time without sleeping. The time is the current environment's
// (platform/Env.h); the tests' switches that fix it are in platform/testing/ClockControl.h.

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Seconds since 1970-01-01 00:00 UTC, as the 32-bit value the data files carry.
std::int32_t CurrentTime();

// The same reading in 64 bits, for calendar arithmetic that must not wrap.
std::int64_t CurrentTime64();

// Local calendar time of t. False when the runtime cannot represent it.
bool ToLocalTime(std::int64_t t, std::tm& out);

// Back from local calendar time, daylight saving left to the runtime (tm_isdst = -1);
// out-of-range fields are normalised (31 February becomes 3 March). -1 when not representable.
std::int64_t FromLocalTime(std::tm local);

// t as "%B %d, %Y" in local time with English month names, whatever the process locale.
std::string FormatLongDate(std::int64_t t);

// The current local time (not UTC) as a FILETIME value: 100 ns intervals since 1601-01-01.
std::uint64_t LocalFileTimeNow();

} // namespace platform
