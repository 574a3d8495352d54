#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/SystemServices.h"

#include <stdlib.h>
#include <time.h>
#include <windows.h>

namespace platform {
namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

// Local time follows the zone set in the system, as GetLocalTime does for the message time
// stamp, so that due dates and stamps agree. The runtime would follow a TZ variable instead,
// and reads it only in its own form: a zone name such as "Europe/Berlin" (Wine passes the
// host's on) becomes a zone at UTC, and even its own form ("CET-1CEST") gets the United
// States' daylight saving dates. So the variable goes, once, before the first conversion.
void FollowSystemTimeZone()
{
    static const bool followed = [] {
        ::_putenv("TZ=");
        ::_tzset();
        return true;
    }();
    (void)followed;
}

std::uint64_t ToFileTime(const SYSTEMTIME& local)
{
    FILETIME value{};
    if (!::SystemTimeToFileTime(&local, &value))
        return 0;
    return (static_cast<std::uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime;
}

SYSTEMTIME ToSystemTime(const std::tm& local)
{
    SYSTEMTIME parts{};
    parts.wYear = static_cast<WORD>(local.tm_year + 1900);
    parts.wMonth = static_cast<WORD>(local.tm_mon + 1);
    parts.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    parts.wDay = static_cast<WORD>(local.tm_mday);
    parts.wHour = static_cast<WORD>(local.tm_hour);
    parts.wMinute = static_cast<WORD>(local.tm_min);
    parts.wSecond = static_cast<WORD>(local.tm_sec);
    return parts;
}

} // namespace

std::int64_t SystemTime()
{
    return static_cast<std::int64_t>(::_time64(nullptr));
}

std::int64_t CurrentTime64()
{
    return Env::Current().Now();
}

std::int32_t CurrentTime()
{
    // The stored format is 32 bits; the value wraps as the original runtime's would.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(CurrentTime64()));
}

bool ToLocalTime(std::int64_t t, std::tm& out)
{
    FollowSystemTimeZone();
    const __time64_t value = static_cast<__time64_t>(t);
    return ::_localtime64_s(&out, &value) == 0;
}

std::int64_t FromLocalTime(std::tm local)
{
    FollowSystemTimeZone();
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(::_mktime64(&local));
}

std::string FormatLongDate(std::int64_t t)
{
    // Built by hand: the runtime's strftime follows the process locale, and the month names
    // must be the English ones whatever that is.
    std::tm local{};
    if (!ToLocalTime(t, local) || local.tm_mon < 0 || local.tm_mon > 11)
        return {};
    const int day = local.tm_mday;
    std::string text = kMonthNames[local.tm_mon];
    text += ' ';
    text += static_cast<char>('0' + day / 10);
    text += static_cast<char>('0' + day % 10);
    text += ", ";
    text += std::to_string(local.tm_year + 1900);
    return text;
}

std::uint64_t LocalFileTimeNow()
{
    SYSTEMTIME system{};
    ::GetLocalTime(&system);
    const std::int64_t now = CurrentTime64();
    // While the environment's time is the system's, the system's local time is the reading,
    // to the 100 ns; a time the environment chose (or a second that turned between the two
    // readings) goes through the runtime's conversion, to the second.
    if (now == SystemTime())
        return ToFileTime(system);
    std::tm local{};
    if (!ToLocalTime(now, local))
        return 0;
    return ToFileTime(ToSystemTime(local));
}

} // namespace platform
