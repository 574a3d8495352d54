#include "platform/testing/ClockControl.h"
#include "platform/testing/ClockOverride.h"

#include <atomic>

namespace platform {
namespace {

constexpr std::int64_t kNotFixed = INT64_MIN;
std::atomic<std::int64_t> g_fixedTime{kNotFixed};

// A reader on another thread may still hold this source while the test lets go of the fixed
// time; it gets the system's then.
std::int64_t FixedTime()
{
    const std::int64_t fixed = g_fixedTime.load();
    return fixed != kNotFixed ? fixed : testing::SystemTime();
}

} // namespace

void FixTime(std::int64_t t)
{
    g_fixedTime.store(t);
    testing::InstallTimeSource(&FixedTime);
}

void AdvanceTime(std::int64_t seconds)
{
    std::int64_t current = g_fixedTime.load();
    if (current == kNotFixed)
        current = testing::SystemTime();
    FixTime(current + seconds);
}

void UseSystemTime()
{
    testing::InstallTimeSource(nullptr);
    g_fixedTime.store(kNotFixed);
}

} // namespace platform
