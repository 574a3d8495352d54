#include "platform/Clock.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/LocalTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testsupport::UseBerlinTime()) << testsupport::kNotBerlinTime; }
    void TearDown() override { platform::UseSystemTime(); }
};

TEST_F(ClockTest, FixedTimeIsReadAndMoved)
{
    platform::FixTime(1136073600);
    EXPECT_EQ(platform::CurrentTime(), 1136073600);
    platform::AdvanceTime(172800);
    EXPECT_EQ(platform::CurrentTime(), 1136073600 + 172800);
}

// After the fixed time is let go, the clock and a later advance start from the system's time,
// not from the time last fixed.
TEST_F(ClockTest, LettingGoOfTheFixedTimeReturnsToTheSystemTime)
{
    platform::FixTime(1136073600);
    platform::UseSystemTime();
    EXPECT_NEAR(static_cast<double>(platform::CurrentTime64()), static_cast<double>(std::time(nullptr)), 2);
    platform::AdvanceTime(3600);
    EXPECT_NEAR(static_cast<double>(platform::CurrentTime64()), static_cast<double>(std::time(nullptr) + 3600), 2);
}

TEST_F(ClockTest, LongDateIsEnglishWhateverTheLocale)
{
    // 15 July 2006, 10:00 in Berlin (summer time, UTC+2).
    std::tm local{};
    local.tm_year = 106;
    local.tm_mon = 6;
    local.tm_mday = 15;
    local.tm_hour = 10;
    const std::int64_t t = platform::FromLocalTime(local);
    EXPECT_EQ(t, 1152950400);
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may not exist; the result must not depend on it
    EXPECT_EQ(platform::FormatLongDate(t), "July 15, 2006");
    EXPECT_EQ(platform::FormatLongDate(1141689600), "March 07, 2006");
    std::setlocale(LC_ALL, "C");
}

TEST_F(ClockTest, LocalFileTimeCarriesTheZoneOffset)
{
    platform::FixTime(1136073600); // 2006-01-01 00:00 UTC, Berlin is UTC+1 in winter
    const std::uint64_t utcFileTime = (1136073600ULL + 11644473600ULL) * 10000000ULL;
    EXPECT_EQ(platform::LocalFileTimeNow() - utcFileTime, 3600ULL * 10000000ULL);
}

// The running clock reads local time through the system, the fixed one through the runtime's
// conversion (on Windows GetLocalTime and the C runtime): both must see the same zone.
TEST_F(ClockTest, RunningAndFixedLocalFileTimesAgree)
{
    const std::uint64_t running = platform::LocalFileTimeNow();
    platform::FixTime(platform::CurrentTime64());
    const std::uint64_t fixed = platform::LocalFileTimeNow();
    const std::int64_t apart = static_cast<std::int64_t>(running - fixed);
    EXPECT_GT(apart, -2LL * 10000000) << "running " << running << ", fixed " << fixed;
    EXPECT_LT(apart, 2LL * 10000000) << "running " << running << ", fixed " << fixed;
}

} // namespace
