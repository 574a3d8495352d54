// Taking up the settings again while the service runs: what changes at once, what waits for
// the next start, and that settings that cannot be read change nothing and write nothing.

#include "tests/config/StoreFile.h"
#include "tests/mainwnd/RecordedCycle.h"

#include "mainwnd/SettingsReload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::CompleteSettings;
using testsupport::RecordedCycle;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::TextLine;
using testsupport::WithDword;
using testsupport::WithValue;

// Builds the settings the service is taken to be running with. The path is set between
// ResetSettings and ApplyDefaultSettings. The old values named in the cases below (DBUpdateTime 10
// s, TCPport 6000, DURdat "DURdat.bin", DURstate 1) are what this yields.
CSettings Running()
{
    CSettings settings;
    settings.ResetSettings();
    settings.m_strPath = "/srv/dur/";
    settings.ApplyDefaultSettings();
    return settings;
}

// One setting changed on its own. takenUpNow says whether the plan must list `described` under
// changes (taken up at once) or under atNextStart (waits for the next start).
struct ChangeCase {
    const char* setting;
    void (*change)(CSettings&);
    bool takenUpNow;
    // The exact text the plan must give for the change. The DB times are held in ms and shown in
    // seconds (2000 -> "2 s"), while LoopDelayTime stays in ms.
    std::string described;
};

TEST(SettingsReloadPlan, TakesUpWhatMayChangeAndKeepsTheDataSetsPlaceUntilTheNextStart)
{
    // The first nine settings may change while running. The data set's path and files, DURstate
    // and DBFirstUpdateTime only move to atNextStart.
    const ChangeCase cases[] = {
        {"DBUpdateTime", [](CSettings& s) { s.m_nUpdateTime = 2000; }, true, "DBUpdateTime 10 s -> 2 s"},
        {"DBObserveTime", [](CSettings& s) { s.m_nObserveTime = 60000; }, true, "DBObserveTime 5 s -> 60 s"},
        {"LoopDelayTime", [](CSettings& s) { s.m_nLoopDelay = 250; }, true, "LoopDelayTime 1000 ms -> 250 ms"},
        {"VxWorksHost", [](CSettings& s) { s.m_strHost = "10.0.0.7"; }, true,
         "VxWorksHost \"127.0.0.1\" -> \"10.0.0.7\""},
        {"TCPport", [](CSettings& s) { s.m_nPort = 6001; }, true, "TCPport 6000 -> 6001"},
        {"DURexp", [](CSettings& s) { s.m_strExpFile = "robot1.xml"; }, true, "DURexp \"DURexp.xml\" -> \"robot1.xml\""},
        {"DURpar", [](CSettings& s) { s.m_strParFile = "p.xml"; }, true, "DURpar \"DURpar.xml\" -> \"p.xml\""},
        {"DURrpl", [](CSettings& s) { s.m_strRplFile = "r.xml"; }, true, "DURrpl \"DURrpl.xml\" -> \"r.xml\""},
        {"DURmetrics", [](CSettings& s) { s.m_strMetricsFile = "/m/v.prom"; }, true,
         "DURmetrics (none) -> \"/m/v.prom\""},
        {"DURpath", [](CSettings& s) { s.m_strPath = "/elsewhere/"; }, false,
         "DURpath \"/srv/dur/\" -> \"/elsewhere/\""},
        {"DURdat", [](CSettings& s) { s.m_strDatFile = "other.bin"; }, false,
         "DURdat \"DURdat.bin\" -> \"other.bin\""},
        {"DURbak", [](CSettings& s) { s.m_strBakFile = "other.bak"; }, false,
         "DURbak \"DURdat.bak\" -> \"other.bak\""},
        {"DURstate", [](CSettings& s) { s.m_nState = 0; }, false, "DURstate 1 -> 0"},
        {"DBFirstUpdateTime", [](CSettings& s) { s.m_nFirstUpdateTime = 1000; }, false,
         "DBFirstUpdateTime 10 s -> 1 s"},
    };
    const CSettings running = Running();
    for (const ChangeCase& c : cases) {
        // A fresh copy for each case, so exactly one setting differs from the running ones.
        CSettings read = running;
        c.change(read);
        const SettingsReload reload = PlanSettingsReload(running, read);
        ASSERT_TRUE(reload.usable) << c.setting;
        const std::vector<std::string> named{c.described};
        // Exactly one of the two lists holds the one description and the other is empty.
        EXPECT_EQ(reload.changes, c.takenUpNow ? named : std::vector<std::string>{}) << c.setting;
        EXPECT_EQ(reload.atNextStart, c.takenUpNow ? std::vector<std::string>{} : named) << c.setting;
        // The settings handed on are checked by planning again from them to the expected ones. The
        // "nothing taken up changed" text then shows that reload.settings took the read value, or
        // kept the running one for a setting that waits.
        CSettings expected = c.takenUpNow ? read : running;
        EXPECT_EQ(SettingsReloadText(PlanSettingsReload(reload.settings, expected)),
                  "settings reloaded: nothing taken up changed")
            << c.setting << ": the settings handed on are not the ones planned";
    }
}

TEST(SettingsReloadPlan, SaysWhatChangedWhatWaitsAndWhyNothingWasTakenUp)
{
    const CSettings running = Running();
    CSettings read = running;
    // Two changes taken up and one that waits. The text lists DBUpdateTime before TCPport although
    // they are set here in the other order, so the order does not follow assignment.
    read.m_nPort = 6001;
    read.m_nUpdateTime = 2000;
    read.m_strPath = "/elsewhere/";
    EXPECT_EQ(SettingsReloadText(PlanSettingsReload(running, read)),
              "settings reloaded: DBUpdateTime 10 s -> 2 s, TCPport 6000 -> 6001; "
              "at the next start: DURpath \"/srv/dur/\" -> \"/elsewhere/\"");
    // Identical settings still count as a usable reload and name nothing.
    EXPECT_EQ(SettingsReloadText(PlanSettingsReload(running, running)), "settings reloaded: nothing taken up changed");
    // The problems are given as they stand and joined with ", " after the refusal prefix.
    const SettingsReload refused = UnusableSettingsReload(running, {"TCPport: 70000 is not a port", "b"});
    EXPECT_FALSE(refused.usable);
    EXPECT_EQ(SettingsReloadText(refused),
              "settings not reloaded, those in force are kept: TCPport: 70000 is not a port, b");
}

// The cycle over a real settings file with a one-second loop delay: ticks are seconds.
class CycleReload : public ::testing::Test {
protected:
    // The lines are written under the settings key before Start reads them. The assertion stops
    // the test if the start fails.
    void StartWith(const std::string& lines)
    {
        store.Write(SettingsKey(lines));
        ASSERT_TRUE(cycle.Start());
    }
    // The ticks that polled among the next count.
    std::vector<int> PollsIn(int count)
    {
        // polled holds tick numbers counted over the whole run. Slicing from the size before the
        // ticks returns only those polled in this call.
        const std::size_t before = cycle.steps.polled.size();
        cycle.Ticks(count);
        return {cycle.steps.polled.begin() + static_cast<std::ptrdiff_t>(before), cycle.steps.polled.end()};
    }

    StoreFile store;
    RecordedCycle cycle;
};

TEST_F(CycleReload, ANewPollPeriodTakesEffectAtOnceAndTheStoreIsNotWritten)
{
    StartWith(CompleteSettings());
    // Ticks 1 to 10: the first poll comes at tick 10, since ticks are seconds.
    EXPECT_EQ(PollsIn(10), (std::vector<int>{10})) << "DBFirstUpdateTime is 10 s";
    const std::string changed = SettingsKey(WithDword(WithDword(CompleteSettings(), "DBUpdateTime", 2), "TCPport", 6001));
    store.Write(changed);
    // Reload reads the store again, and steps.reloads records each plan it made.
    cycle.cycle.Reload();
    ASSERT_EQ(cycle.steps.reloads.size(), 1u);
    EXPECT_TRUE(cycle.steps.reloads[0].usable);
    EXPECT_EQ(cycle.steps.reloads[0].settings.m_nPort, 6001);
    // Ten seconds were left until the next poll; now two.
    EXPECT_EQ(PollsIn(6), (std::vector<int>{12, 14, 16}));
    // Reloading only reads, so the store still holds exactly what was written.
    EXPECT_EQ(store.Read(), changed);
}

TEST_F(CycleReload, MissingValuesAreTakenAsTheirDefaultsWithoutWritingThemAndAPresentZeroStays)
{
    // Started with 3 s so that falling back to the 10 s default shows up as a change.
    StartWith(WithDword(CompleteSettings(), "DBUpdateTime", 3));
    // An empty DBUpdateTime counts as missing and takes its default. DBObserveTime is present as 0
    // and stays 0 instead of the default 5 s.
    const std::string incomplete =
        SettingsKey(WithDword(WithValue(CompleteSettings(), "DBUpdateTime", ""), "DBObserveTime", 0));
    store.Write(incomplete);
    cycle.cycle.Reload();
    ASSERT_EQ(cycle.steps.reloads.size(), 1u);
    EXPECT_EQ(cycle.steps.reloads[0].changes,
              (std::vector<std::string>{"DBUpdateTime 3 s -> 10 s", "DBObserveTime 5 s -> 0 s"}));
    // The defaults that filled in missing values are not written back.
    EXPECT_EQ(store.Read(), incomplete);
}

TEST_F(CycleReload, AnUnusableValueKeepsEverySettingInForce)
{
    StartWith(CompleteSettings());
    // 70000 is out of the port range. That refuses the whole reload, so the 2 s period read with
    // it is not taken up either.
    store.Write(SettingsKey(WithDword(WithDword(CompleteSettings(), "DBUpdateTime", 2), "TCPport", 70000)));
    cycle.cycle.Reload();
    ASSERT_EQ(cycle.steps.reloads.size(), 1u);
    EXPECT_EQ(SettingsReloadText(cycle.steps.reloads[0]),
              "settings not reloaded, those in force are kept: TCPport: 70000 is not a port number (1 to 65535)");
    // Polls stay 10 s apart, at ticks 10 and 20, with the first update at 10 s and the period
    // still 10 s.
    EXPECT_EQ(PollsIn(20), (std::vector<int>{10, 20})) << "the period of the refused settings was taken up";
}

TEST_F(CycleReload, SettingsThatCannotBeReadKeepThoseInForce)
{
    StartWith(WithDword(CompleteSettings(), "DBUpdateTime", 2));
    EXPECT_EQ(PollsIn(10), (std::vector<int>{10}));
    // After this the reload reports the settings as unusable with at least one problem.
    store.MakeUnwritable();
    cycle.cycle.Reload();
    ASSERT_EQ(cycle.steps.reloads.size(), 1u);
    EXPECT_FALSE(cycle.steps.reloads[0].usable);
    EXPECT_FALSE(cycle.steps.reloads[0].problems.empty());
    // The 2 s period stays in force: within ticks 11 to 14, polls fall at 12 and 14.
    EXPECT_EQ(PollsIn(4), (std::vector<int>{12, 14})) << "the period in force changed";
}

} // namespace
