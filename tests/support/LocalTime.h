#pragma once
// Times given as local calendar dates, so that tests read in the terms of the schedule
// they check. The caller fixes the time zone first (UseBerlinTime).

#include "platform/Clock.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace testsupport {

struct LocalTime {
    int year, month, day, hour, minute;
};

// Seconds since 1970 of the local time, daylight saving left to the runtime.
inline std::int64_t At(const LocalTime& local)
{
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    return platform::FromLocalTime(parts);
}

// Local time in Berlin, a zone with daylight saving: UTC+1, and UTC+2 from the last Sunday
// of March to the last Sunday of October. On Linux the process sets it through TZ. On
// Windows local time follows the zone set in the system, which under Wine is the host zone
// of the wine process: the test folders' CMake starts Windows programs with TZ=Europe/Berlin.
// False when local time is not Berlin's after all.
inline bool UseBerlinTime()
{
#if !defined(_WIN32)
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
#endif
    return At({2006, 1, 15, 10, 0}) == 1137315600 && At({2006, 7, 15, 10, 0}) == 1152950400;
}

inline constexpr const char* kNotBerlinTime =
    "local time is not Berlin's: on Windows, run the test with the host zone TZ=Europe/Berlin";

} // namespace testsupport
