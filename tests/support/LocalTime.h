#pragma once
// Times given as local calendar dates, so that tests read in the terms of the schedule
// they check. The caller fixes the time zone (TZ) first.

#include "platform/Clock.h"

#include <cstdint>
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

} // namespace testsupport
