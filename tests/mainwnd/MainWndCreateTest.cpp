// The start and the end of the main cycle over a real settings file.

#include "tests/config/StoreFile.h"
#include "tests/mainwnd/RecordedCycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testsupport::CompleteSettings;
using testsupport::RecordedCycle;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithDword;
using testsupport::WithValue;
using Steps = std::vector<std::string>;

// With nothing written to the store, Start must write the complete default key and give the cycle
// settings that carry both registry paths. It must then run its first tick at the first-update
// period.
TEST(MainCycleStart, AnEmptyKeyIsFilledWithTheDefaults)
{
    // The store is set up before the cycle, so Start reads and writes this file.
    StoreFile store;
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    EXPECT_EQ(store.Read(), SettingsKey(CompleteSettings()));
    // A successful start records exactly one step, and startedWith keeps the settings that step
    // received for the checks that follow.
    EXPECT_EQ(cycle.steps.steps, Steps{"start"});
    ASSERT_TRUE(cycle.steps.startedWith.has_value());
    EXPECT_EQ(cycle.steps.startedWith->m_strKey, "Software\\Orvanta\\VORoziver");
    EXPECT_EQ(cycle.steps.startedWith->m_strVersionKey, "Software\\Orvanta\\Version");
    EXPECT_EQ(cycle.loop.Period(), 10000u) << "the first tick after DBFirstUpdateTime";
    // Both countdowns were loaded before the defaults, with 0: the first tick runs both.
    cycle.Tick();
    // The tick records observe before poll.
    EXPECT_EQ(cycle.steps.steps, (Steps{"start", "observe", "poll"}));
}

// DBObserveTime is present with 0, so the key counts as complete. Start writes nothing and passes
// the 0 on instead of a default.
TEST(MainCycleStart, ACompleteKeyIsNotWrittenEvenWithZeroValues)
{
    StoreFile store;
    const std::string before = SettingsKey(WithDword(CompleteSettings(), "DBObserveTime", 0));
    store.Write(before);
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    EXPECT_EQ(store.Read(), before);
    EXPECT_EQ(cycle.steps.startedWith->m_nObserveTime, 0);
}

TEST(MainCycleStart, ANegativeLoopDelayIsUsedClampedAndLeftAsStored)
{
    StoreFile store;
    // 0xffffff00 has its top bit set, so it is negative when read as a signed value. DBUpdateTime
    // 0 is also out of range.
    std::string lines = WithDword(CompleteSettings(), "LoopDelayTime", 0xffffff00);
    lines = WithDword(lines, "DBUpdateTime", 0);
    store.Write(SettingsKey(lines));
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    // The cycle runs with the values kept in range, 10 and 100. Neither stored line is rewritten,
    // as the last check of the file shows.
    EXPECT_EQ(cycle.steps.startedWith->m_nLoopDelay, 10);
    EXPECT_EQ(cycle.steps.startedWith->m_nUpdateTime, 100);
    cycle.Tick();
    EXPECT_EQ(cycle.loop.Period(), 10u);
    EXPECT_EQ(store.Read(), SettingsKey(lines));
}

TEST(MainCycleStart, OnlyTheMissingValuesAreWrittenAndAPresentZeroStays)
{
    StoreFile store;
    // An empty replacement removes a line, so DURexp and DBObserveTime are missing while the other
    // values stay, three of them changed.
    std::string lines = WithValue(WithValue(CompleteSettings(), "DURexp", ""), "DBObserveTime", "");
    lines = WithDword(lines, "DBFirstUpdateTime", 0);
    lines = WithDword(lines, "LoopDelayTime", 250);
    lines = WithDword(lines, "DBUpdateTime", 7);
    store.Write(SettingsKey(lines));
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    // Each missing value is added with its default; every present line stays as written.
#ifdef _WIN32
    // The registry keeps no order: the store reads back in the order of a complete key.
    const std::string expected =
        WithDword(WithDword(WithDword(CompleteSettings(), "DBFirstUpdateTime", 0), "LoopDelayTime", 250),
                  "DBUpdateTime", 7);
#else
    // The file store appends the missing values after the present lines, DBObserveTime before
    // DURexp. The stored 5 reaches the cycle as 5000.
    const std::string expected = lines + "\"DBObserveTime\"=dword:00000005\n\"DURexp\"=\"DURexp.xml\"\n";
#endif
    EXPECT_EQ(store.Read(), SettingsKey(expected));
    EXPECT_EQ(cycle.steps.startedWith->m_nObserveTime, 5000);
    EXPECT_EQ(cycle.steps.startedWith->m_nFirstUpdateTime, 0) << "a present 0 is not a missing value";
    // The observe countdown was loaded before the defaults, with 0: the first tick observes,
    // and then every 5000 / 250 = 20th tick.
    cycle.Ticks(21);
    EXPECT_EQ(cycle.steps.observed, (std::vector<int>{1, 21}));
}

// One refused start: a label for failure messages, the key text written before the start, and the
// refusal that Start must report.
struct RefusalCase {
    const char* what;
    std::string settings;
    CMainWnd::CreateRefusal refusal;
};

TEST(MainCycleStart, ARefusedStartWritesNothingAndEndsTheCycle)
{
    // Two cases hold a single line, so values are missing, yet nothing is written: each refusal is
    // found before any default is added.
    const RefusalCase cases[] = {
        {"switched off", SettingsKey(WithDword(CompleteSettings(), "DURstate", 0)),
         CMainWnd::CreateRefusal::RunSwitchOff},
        {"switched off, values missing", SettingsKey(testsupport::DwordLine("DURstate", 0)),
         CMainWnd::CreateRefusal::RunSwitchOff},
        {"a port out of range, values missing", SettingsKey(testsupport::DwordLine("TCPport", 70000)),
         CMainWnd::CreateRefusal::SettingsUnusable},
        {"a time in the wrong form", SettingsKey(WithValue(CompleteSettings(), "DBUpdateTime", "\"DBUpdateTime\"=\"10\"\n")),
         CMainWnd::CreateRefusal::SettingsUnusable},
    };
    // Each case gets a fresh store and cycle, so nothing carries over from one case to the next.
    for (const RefusalCase& c : cases) {
        StoreFile store;
        store.Write(c.settings);
        RecordedCycle cycle;
        // A refused start records only release, leaves the timer off and leaves the key exactly as
        // written.
        EXPECT_FALSE(cycle.Start()) << c.what;
        EXPECT_EQ(cycle.cycle.Refusal(), c.refusal) << c.what;
        EXPECT_EQ(cycle.steps.steps, Steps{"release"}) << c.what;
        EXPECT_FALSE(cycle.loop.timerRunning) << c.what;
        EXPECT_EQ(store.Read(), c.settings) << c.what;
    }
}

// The empty key needs its defaults written. When that write fails, Start reports
// SettingsUnreadable instead of going on with defaults it could not keep.
TEST(MainCycleStart, ASettingsKeyThatCannotBeWrittenRefusesTheStart)
{
    StoreFile store;
    store.MakeUnwritable();
    RecordedCycle cycle;
    EXPECT_FALSE(cycle.Start());
    EXPECT_EQ(cycle.cycle.Refusal(), CMainWnd::CreateRefusal::SettingsUnreadable);
    EXPECT_EQ(cycle.steps.steps, Steps{"release"});
}

// End must stop the timer that Start ran and record release after start.
TEST(MainCycleEnd, StopsTheTimerAndReleases)
{
    StoreFile store;
    store.Write(SettingsKey(CompleteSettings()));
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    EXPECT_TRUE(cycle.loop.timerRunning);
    cycle.End();
    EXPECT_FALSE(cycle.loop.timerRunning);
    EXPECT_EQ(cycle.steps.steps, (Steps{"start", "release"}));
}

} // namespace
