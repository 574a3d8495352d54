// Power notices and the ticks that follow them.

#include "mainwnd/RecordingMainWnd.h"
#include "platform/HiddenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::RecordingMainWnd;
using Steps = std::vector<std::string>;

constexpr std::uintptr_t kOtherEvent = 10; // a power event that is not suspend or resume

// A window as OnCreate leaves it with small times, without reading any settings.
void Prepare(RecordingMainWnd& window)
{
    window.bare = true;
    EXPECT_TRUE(window.Create(testsupport::kTestWindowTitle));
    window.m_nLoopDelay = 1; // a suspended tick then sleeps 4 ms
    window.m_nObserveTime = 3;
    window.m_nUpdateTime = 5;
    window.m_nObserveCountdown = 3;
    window.m_nUpdateCountdown = 5;
    window.m_nMaintenanceLatch = MAINT_IDLE;
    window.SetTimer(IDT_CYCLE, 777);
}

struct NoticeCase {
    std::int32_t from;
    std::uintptr_t event;
    std::int32_t to;
};

TEST(PowerNotice, SetsThePendingStateFromAnyStateAndDoesNothingElse)
{
    const NoticeCase cases[] = {
        {POWER_RUNNING, platform::kPowerEventSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPEND_PENDING, platform::kPowerEventSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPENDED, platform::kPowerEventSuspend, POWER_SUSPEND_PENDING},
        {POWER_RESUME_PENDING, platform::kPowerEventSuspend, POWER_SUSPEND_PENDING},
        {POWER_RUNNING, platform::kPowerEventResumeSuspend, POWER_RESUME_PENDING},
        {POWER_SUSPEND_PENDING, platform::kPowerEventResumeSuspend, POWER_RESUME_PENDING},
        {POWER_SUSPENDED, platform::kPowerEventResumeSuspend, POWER_RESUME_PENDING},
        {POWER_RESUME_PENDING, platform::kPowerEventResumeSuspend, POWER_RESUME_PENDING},
        {POWER_RUNNING, kOtherEvent, POWER_RUNNING},
        {POWER_SUSPEND_PENDING, kOtherEvent, POWER_SUSPEND_PENDING},
        {POWER_SUSPENDED, kOtherEvent, POWER_SUSPENDED},
        {POWER_RESUME_PENDING, kOtherEvent, POWER_RESUME_PENDING},
    };
    for (const NoticeCase& c : cases) {
        RecordingMainWnd window;
        Prepare(window);
        window.m_nPowerState = c.from;
        EXPECT_EQ(window.WindowProc(platform::kMsgPowerBroadcast, c.event, 0), 1);
        EXPECT_EQ(window.m_nPowerState, c.to) << "from " << c.from << " event " << c.event;
        EXPECT_EQ(window.steps, Steps{});
        EXPECT_EQ(window.m_nUpdateCountdown, 5);
    }
}

TEST(PowerNotice, OtherMessagesAreNotPowerNotices)
{
    RecordingMainWnd window;
    window.m_nPowerState = POWER_RUNNING;
    EXPECT_EQ(window.WindowProc(platform::kMsgPowerBroadcast + 1, platform::kPowerEventSuspend, 0), 0);
    EXPECT_EQ(window.m_nPowerState, POWER_RUNNING);
}

struct TickCase {
    std::int32_t from;
    std::int32_t to;
    Steps steps;
    bool rearmed; // with the loop delay, as a polled tick does
    std::int32_t latch;
};

TEST(PowerTick, EachStateDoesItsOwnWork)
{
    const TickCase cases[] = {
        {POWER_SUSPEND_PENDING, POWER_SUSPENDED, {"save"}, false, MAINT_IDLE},
        {POWER_SUSPENDED, POWER_SUSPENDED, {}, false, MAINT_IDLE},
        // The maintenance check is forced whatever the time of day; no poll on this tick.
        {POWER_RESUME_PENDING, POWER_RUNNING, {"observe", "restart"}, false, MAINT_DUE},
        {POWER_RUNNING, POWER_RUNNING, {}, true, MAINT_IDLE},
    };
    for (const TickCase& c : cases) {
        RecordingMainWnd window;
        Prepare(window);
        window.m_nPowerState = c.from;
        window.Tick();
        EXPECT_EQ(window.m_nPowerState, c.to) << "from " << c.from;
        EXPECT_EQ(window.steps, c.steps) << "from " << c.from;
        EXPECT_EQ(window.TimerPeriod(), c.rearmed ? platform::kTimerMinimumPeriod : 777u) << "from " << c.from;
        EXPECT_EQ(window.m_nMaintenanceLatch, c.latch) << "from " << c.from;
        EXPECT_EQ(window.m_nUpdateCountdown, c.rearmed ? 4 : 5) << "only a polled tick counts, from " << c.from;
        EXPECT_TRUE(window.IsTimerRunning());
    }
}

TEST(PowerTick, SuspendAndResumeWhileRunning)
{
    RecordingMainWnd window;
    Prepare(window);
    window.m_nPowerState = POWER_RUNNING;
    window.Tick(); // 1: observe 3 -> 2, update 5 -> 4
    window.Tick(); // 2: 1 and 3
    window.OnPowerBroadcast(platform::kPowerEventSuspend);
    window.Tick(); // 3: saves
    window.Tick(); // 4: sleeps
    window.Tick(); // 5: sleeps
    window.OnPowerBroadcast(platform::kPowerEventResumeSuspend);
    window.Tick(); // 6: check and restart
    window.Tick(); // 7: the countdowns go on where they stood: 0, 2
    window.Tick(); // 8
    window.Tick(); // 9
    EXPECT_EQ(window.steps, (Steps{"save", "observe", "restart", "observe", "poll"}));
    EXPECT_EQ(window.observed, (std::vector<int>{6, 7}));
    EXPECT_EQ(window.polled, (std::vector<int>{9}));
    EXPECT_EQ(window.m_nPowerState, POWER_RUNNING);
}

TEST(PowerTick, ASuspendedTickWithANegativeLoopDelayDoesNotSleep)
{
    RecordingMainWnd window;
    Prepare(window);
    window.m_nLoopDelay = -1;
    window.m_nPowerState = POWER_SUSPENDED;
    window.Tick(); // would sleep for weeks if -4 ms were taken as unsigned
    EXPECT_EQ(window.m_nPowerState, POWER_SUSPENDED);
}

} // namespace
