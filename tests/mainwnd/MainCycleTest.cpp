// The timer cycle: which tick runs the maintenance observation and which the full poll, for
// given settings, and the timer's period along the way.

#include "tests/config/StoreFile.h"
#include "mainwnd/Countdown.h"
#include "tests/mainwnd/RecordedCycle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::CompleteSettings;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithValue;

struct ScheduleCase {
    const char* what;
    std::string settings; // lines of the settings key
    std::uint32_t firstPeriod;
    std::uint32_t period;
    std::vector<int> observed; // within the first 30 ticks
    std::vector<int> polled;
};

// All fifteen values, the given 32-bit ones as stated.
std::string With(std::initializer_list<std::pair<const char*, std::uint32_t>> values)
{
    std::string lines = CompleteSettings();
    for (const auto& [name, value] : values)
        lines = testsupport::WithDword(lines, name, value);
    return lines;
}

class MainCycle : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(MainCycle, TicksRunTheObservationAndTheFullPollOnSchedule)
{
    const ScheduleCase& c = GetParam();
    StoreFile store;
    store.Write(SettingsKey(c.settings));
    testsupport::RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    EXPECT_TRUE(cycle.loop.timerRunning);
    EXPECT_EQ(cycle.loop.Period(), c.firstPeriod) << "first tick after DBFirstUpdateTime";
    for (int tick = 1; tick <= 30; ++tick) {
        cycle.Tick();
        EXPECT_EQ(cycle.loop.Period(), c.period) << "re-armed with the loop delay, tick " << tick;
    }
    EXPECT_EQ(cycle.steps.observed, c.observed);
    EXPECT_EQ(cycle.steps.polled, c.polled);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MainCycle,
    ::testing::Values(
        ScheduleCase{"defaults", CompleteSettings(), 10000, 1000, {5, 10, 15, 20, 25, 30}, {10, 20, 30}},
        // Both countdowns start from 0 when the key was empty: the first tick runs both.
        ScheduleCase{"empty key", "", 10000, 1000, {1, 6, 11, 16, 21, 26}, {1, 11, 21}},
        ScheduleCase{"only first update missing", WithValue(CompleteSettings(), "DBFirstUpdateTime", ""), 10000, 1000,
                     {5, 10, 15, 20, 25, 30}, {1, 11, 21}},
        // Present as 0: no default; the observation runs on every polled tick.
        ScheduleCase{"observe 0", With({{"DBObserveTime", 0}}), 10000, 1000,
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
                     {10, 20, 30}},
        // Periods that are not multiples of the loop delay round up to whole ticks.
        ScheduleCase{"loop 3 s", With({{"LoopDelayTime", 3000}}), 10000, 3000, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30},
                     {4, 8, 12, 16, 20, 24, 28}},
        // Present as 0: used as the shortest loop delay, 10 ms; the countdowns move by that.
        ScheduleCase{"loop 0", With({{"LoopDelayTime", 0}}), 10000, 10, {}, {}},
        ScheduleCase{"loop 0, first update 0", With({{"LoopDelayTime", 0}, {"DBFirstUpdateTime", 0}}), 10, 10,
                     {}, {1}},
        // Stored as 0xffffffff (-1): used as the shortest loop delay too, never as a period
        // that would not let the countdowns run out.
        ScheduleCase{"loop -1", With({{"LoopDelayTime", 0xffffffff}}), 10000, 10, {}, {}},
        // A poll period of 0 is used as the shortest one, 100 ms: ten ticks of 10 ms.
        ScheduleCase{"update 0, loop 10 ms",
                     With({{"LoopDelayTime", 10}, {"DBFirstUpdateTime", 0}, {"DBUpdateTime", 0}}),
                     10, 10, {}, {1, 11, 21}},
        ScheduleCase{"loop 10 min", With({{"LoopDelayTime", 600000}}), 10000, 60000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(CountDown, DropsTheRemainderAtTheReloadAndNeverLeavesItsRange)
{
    std::int32_t counter = 5000;
    EXPECT_FALSE(CountDown(counter, 7000, 3000));
    EXPECT_EQ(counter, 2000);
    EXPECT_TRUE(CountDown(counter, 7000, 3000));
    EXPECT_EQ(counter, 7000) << "-1000 is dropped, not carried";

    counter = std::numeric_limits<std::int32_t>::max() - 10;
    EXPECT_FALSE(CountDown(counter, 1, -1000));
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(CountDown(counter, 1, -1000));
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
}

} // namespace
