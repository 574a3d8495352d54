// Power notices and the ticks that follow them.

#include "tests/config/StoreFile.h"
#include "tests/mainwnd/RecordedCycle.h"
#include "tests/support/SettingsText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::RecordedCycle;
using Steps = std::vector<std::string>;

constexpr std::uint32_t kFirstPeriod = 5000;
constexpr std::uint32_t kLoopDelay = 1000;

// A cycle started over settings that observe every 3rd and poll every 5th polled tick,
// the first poll at the 5th.
class PowerTest : public ::testing::Test {
protected:
    void SetUp() override { StartWith(kLoopDelay); }

    void StartWith(std::uint32_t loopDelay)
    {
        std::string lines = testsupport::WithDword(testsupport::CompleteSettings(), "LoopDelayTime", loopDelay);
        lines = testsupport::WithDword(lines, "DBFirstUpdateTime", kFirstPeriod / 1000);
        lines = testsupport::WithDword(lines, "DBObserveTime", 3);
        lines = testsupport::WithDword(lines, "DBUpdateTime", 5);
        store.Write(testsupport::SettingsKey(lines));
        ASSERT_TRUE(cycle.Start());
        ASSERT_EQ(cycle.steps.steps, Steps{"start"});
        cycle.steps.steps.clear();
    }

    testsupport::StoreFile store;
    RecordedCycle cycle;
};

enum class State { Running, SuspendPending, Suspended, ResumePending };

const char* Name(State state)
{
    switch (state) {
    case State::Running: return "running";
    case State::SuspendPending: return "suspend pending";
    case State::Suspended: return "suspended";
    case State::ResumePending: return "resume pending";
    }
    return "?";
}

// Brings a running cycle into state by the notices and ticks that lead there.
void Reach(RecordedCycle& cycle, State state)
{
    if (state == State::Running)
        return;
    cycle.cycle.Suspend();
    if (state == State::SuspendPending)
        return;
    cycle.Tick();
    if (state == State::ResumePending)
        cycle.cycle.Resume();
}

// The pending state, as the next tick shows it: each state's tick does its own work.
State ShownByTheNextTick(RecordedCycle& cycle)
{
    const std::size_t stepsBefore = cycle.steps.steps.size();
    const std::size_t sleepsBefore = cycle.loop.sleeps.size();
    cycle.Tick();
    const Steps done(cycle.steps.steps.begin() + static_cast<std::ptrdiff_t>(stepsBefore), cycle.steps.steps.end());
    if (done == Steps{"save"})
        return State::SuspendPending;
    if (done == (Steps{"forced observe", "restart"}))
        return State::ResumePending;
    if (cycle.loop.sleeps.size() > sleepsBefore)
        return State::Suspended;
    return State::Running;
}

struct NoticeCase {
    State from;
    bool suspend; // else resume
    State to;
};

TEST_F(PowerTest, ANoticeSetsThePendingStateAndDoesNothingElse)
{
    const NoticeCase cases[] = {
        {State::Running, true, State::SuspendPending},
        {State::SuspendPending, true, State::SuspendPending},
        {State::Suspended, true, State::SuspendPending},
        {State::ResumePending, true, State::SuspendPending},
        // A resume resumes a suspend that was seen, and only such a one.
        {State::SuspendPending, false, State::ResumePending},
        {State::Suspended, false, State::ResumePending},
        {State::Running, false, State::Running},
        {State::ResumePending, false, State::ResumePending},
    };
    for (const NoticeCase& c : cases) {
        RecordedCycle fresh;
        ASSERT_TRUE(fresh.Start());
        Reach(fresh, c.from);
        const Steps before = fresh.steps.steps;
        const std::size_t armedBefore = fresh.loop.armed.size();
        if (c.suspend)
            fresh.cycle.Suspend();
        else
            fresh.cycle.Resume();
        const std::string what = std::string("from ") + Name(c.from) + (c.suspend ? ", suspend" : ", resume");
        EXPECT_EQ(fresh.steps.steps, before) << what;
        EXPECT_EQ(fresh.loop.armed.size(), armedBefore) << what;
        EXPECT_EQ(Name(ShownByTheNextTick(fresh)), Name(c.to)) << what;
    }
}

// Notices and ticks in order, as the loop delivers them: 'S' suspend, 'R' resume, 't' a
// tick. One wake may bring two resume notices (on Windows the one after a user's input and
// the one after an unattended wake), the second one even after the resume tick.
struct WakeCase {
    const char* name;
    const char* events;
    Steps steps;
    State to;
};

TEST(PowerNotice, EachWakeResumesOnceWhicheverResumeNoticesItBrings)
{
    const Steps resumed = {"save", "forced observe", "restart", "poll"};
    const WakeCase cases[] = {
        {"one resume", "StttRtt", resumed, State::Running},
        {"two resumes together", "SttRRtt", resumed, State::Running},
        {"the second resume after the resume tick", "SttRtRt", resumed, State::Running},
        {"a resume while no suspend was seen", "ttRtt", {"poll", "poll", "poll", "poll"}, State::Running},
        {"a second wake resumes again", "StRtStRt",
         {"save", "forced observe", "restart", "save", "forced observe", "restart"}, State::Running},
        {"a suspend without a wake stays suspended", "Sttttt", {"save"}, State::Suspended},
    };
    for (const WakeCase& c : cases) {
        // Every polled tick polls; no observation within the case.
        testsupport::StoreFile store;
        std::string lines = testsupport::WithDword(testsupport::CompleteSettings(), "DBFirstUpdateTime", 1);
        lines = testsupport::WithDword(lines, "DBUpdateTime", 1);
        lines = testsupport::WithDword(lines, "DBObserveTime", 1000);
        store.Write(testsupport::SettingsKey(lines));
        RecordedCycle cycle;
        ASSERT_TRUE(cycle.Start());
        cycle.steps.steps.clear();
        for (const char* event = c.events; *event != '\0'; ++event) {
            switch (*event) {
            case 'S': cycle.cycle.Suspend(); break;
            case 'R': cycle.cycle.Resume(); break;
            default: cycle.Tick(); break;
            }
        }
        EXPECT_EQ(cycle.steps.steps, c.steps) << c.name;
        EXPECT_EQ(Name(ShownByTheNextTick(cycle)), Name(c.to)) << c.name;
    }
}

struct TickCase {
    State from;
    Steps steps;
    bool rearmed; // with the loop delay, as a polled tick does
    bool slept;
    bool suspendStepDone;
};

TEST_F(PowerTest, EachStateDoesItsOwnWork)
{
    const TickCase cases[] = {
        {State::SuspendPending, {"save"}, false, false, true},
        {State::Suspended, {}, false, true, false},
        // The maintenance check is forced whatever the time of day; no poll on this tick.
        {State::ResumePending, {"forced observe", "restart"}, false, false, false},
        {State::Running, {}, true, false, false},
    };
    for (const TickCase& c : cases) {
        RecordedCycle fresh;
        ASSERT_TRUE(fresh.Start());
        Reach(fresh, c.from);
        fresh.steps.steps.clear();
        const std::size_t armedBefore = fresh.loop.armed.size();
        const std::size_t sleepsBefore = fresh.loop.sleeps.size();
        const int doneBefore = fresh.loop.suspendStepsDone;
        fresh.Tick();
        EXPECT_EQ(fresh.steps.steps, c.steps) << Name(c.from);
        EXPECT_EQ(fresh.loop.armed.size() > armedBefore, c.rearmed) << Name(c.from);
        EXPECT_EQ(fresh.loop.sleeps.size() > sleepsBefore, c.slept) << Name(c.from);
        EXPECT_EQ(fresh.loop.suspendStepsDone > doneBefore, c.suspendStepDone) << Name(c.from);
        EXPECT_TRUE(fresh.loop.timerRunning) << Name(c.from);
    }
}

TEST_F(PowerTest, PowerTicksLeaveTheTimerAndTheCountdownsAsTheyStood)
{
    cycle.Tick(); // 1: observe 3 -> 2, update 5 -> 4
    cycle.Tick(); // 2: 1 and 3
    cycle.cycle.Suspend();
    cycle.Tick(); // 3: saves
    cycle.Tick(); // 4: sleeps
    cycle.Tick(); // 5: sleeps
    cycle.cycle.Resume();
    cycle.Tick(); // 6: check and restart
    cycle.Tick(); // 7: the countdowns go on where they stood: 0, 2
    cycle.Tick(); // 8
    cycle.Tick(); // 9
    EXPECT_EQ(cycle.steps.steps, (Steps{"save", "forced observe", "restart", "observe", "poll"}));
    EXPECT_EQ(cycle.steps.observed, (std::vector<int>{6, 7}));
    EXPECT_EQ(cycle.steps.polled, (std::vector<int>{9}));
    // Re-armed by the five polled ticks only, each with the loop delay.
    EXPECT_EQ(cycle.loop.armed, (std::vector<std::uint32_t>{kFirstPeriod, kLoopDelay, kLoopDelay, kLoopDelay,
                                                            kLoopDelay, kLoopDelay}));
    // Each suspended tick sleeps four loop delays, or until a notice comes.
    EXPECT_EQ(cycle.loop.sleeps, (std::vector<std::int64_t>{4 * kLoopDelay, 4 * kLoopDelay}));
}

TEST(PowerTick, ASuspendedTickWithANegativeLoopDelaySleepsTheShortestTime)
{
    testsupport::StoreFile store;
    store.Write(testsupport::SettingsKey(
        testsupport::WithDword(testsupport::CompleteSettings(), "LoopDelayTime", 0xffffffff)));
    RecordedCycle cycle;
    ASSERT_TRUE(cycle.Start());
    cycle.cycle.Suspend();
    cycle.Tick();
    cycle.Tick(); // would sleep for weeks if -4 ms were taken as unsigned
    EXPECT_EQ(cycle.loop.sleeps, (std::vector<std::int64_t>{40}));
}

} // namespace
