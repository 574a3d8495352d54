/*
 * Linux time services. The current time comes through Env::Current(), so a test can set the clock,
 * while SystemTime reads the real one. Conversions to and from local calendar time use localtime_r
 * and mktime. LocalFileTimeNow derives a FILETIME count of local time from the same clock.
 */
#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/SystemServices.h"

#include <clocale>
#include <locale.h>
#include <time.h>

namespace platform {
namespace {

constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL; // 1601 to 1970, in seconds
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;

} // namespace

std::int64_t SystemTime()
{
    return static_cast<std::int64_t>(::time(nullptr));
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
    const time_t value = static_cast<time_t>(t);
    return ::localtime_r(&value, &out) != nullptr;
}

std::int64_t FromLocalTime(std::tm local)
{
    // -1 lets mktime decide whether daylight saving applies, so a tm_isdst left over from the
    // caller cannot shift the result by an hour.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(::mktime(&local));
}

std::string FormatLongDate(std::int64_t t)
{
    std::tm local{};
    if (!ToLocalTime(t, local))
        return {};
    // The "C" locale keeps month names in English whatever the process locale is, as in "July 15,
    // 2006"; if that locale cannot be created, the result is empty.
    locale_t neutral = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char text[64] = {};
    const std::size_t length = neutral ? ::strftime_l(text, sizeof text, "%B %d, %Y", &local, neutral) : 0;
    if (neutral)
        ::freelocale(neutral);
    return std::string(text, length);
}

std::uint64_t LocalFileTimeNow()
{
    const std::int64_t now = CurrentTime64();
    std::tm local{};
    if (!ToLocalTime(now, local))
        return 0;
    // tm_gmtoff turns UTC seconds into local wall-clock seconds; the offset then moves the epoch
    // to 1601, and multiplying by ten million gives 100 ns ticks. The result is 0 when local time
    // cannot be found.
    const std::int64_t localSeconds = now + local.tm_gmtoff;
    return (static_cast<std::uint64_t>(localSeconds) + kFileTimeEpochOffset) * kFileTimeTicksPerSecond;
}

} // namespace platform
