// Power notices and the ticks that follow them.

#include "mainwnd/RecordingMainWnd.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::RecordingMainWnd;
using Steps = std::vector<std::string>;

// A cycle as its start leaves it with small times, without reading any settings.
void Prepare(RecordingMainWnd& window)
{
    window.bare = true;
    EXPECT_TRUE(window.StartLoop());
    window.m_nLoopDelay = 1; // a suspended tick then sleeps 4 ms
    window.m_nObserveTime = 3;
    window.m_nUpdateTime = 5;
    window.m_nObserveCountdown = 3;
    window.m_nUpdateCountdown = 5;
    window.m_nMaintenanceLatch = MAINT_IDLE;
    window.m_pLoop->ArmTimer(777);
}

enum class PowerNotice { Suspend, Resume };

struct NoticeCase {
    std::int32_t from;
    PowerNotice notice;
    std::int32_t to;
};

TEST(PowerNotice, SetsThePendingStateAndDoesNothingElse)
{
    constexpr PowerNotice kSuspend = PowerNotice::Suspend;
    constexpr PowerNotice kResume = PowerNotice::Resume;
    const NoticeCase cases[] = {
        {POWER_RUNNING, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPEND_PENDING, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPENDED, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_RESUME_PENDING, kSuspend, POWER_SUSPEND_PENDING},
        // A resume resumes a suspend that was seen, and only such a one.
        {POWER_SUSPEND_PENDING, kResume, POWER_RESUME_PENDING},
        {POWER_SUSPENDED, kResume, POWER_RESUME_PENDING},
        {POWER_RUNNING, kResume, POWER_RUNNING},
        {POWER_RESUME_PENDING, kResume, POWER_RESUME_PENDING},
    };
    for (const NoticeCase& c : cases) {
        RecordingMainWnd window;
        Prepare(window);
        window.m_nPowerState = c.from;
        if (c.notice == kSuspend)
            window.Suspend();
        else
            window.Resume();
        EXPECT_EQ(window.m_nPowerState, c.to) << "from " << c.from << (c.notice == kSuspend ? " suspend" : " resume");
        EXPECT_EQ(window.steps, Steps{});
        EXPECT_EQ(window.m_nUpdateCountdown, 5);
    }
}

// Notices and ticks in order, as the loop delivers them: 'S' suspend, 'R' resume, 't' a
// tick. One wake may bring two resume notices (on Windows the one after a user's input and
// the one after an unattended wake), the second one even after the resume tick.
struct WakeCase {
    const char* name;
    const char* events;
    Steps steps;
    std::int32_t to;
};

TEST(PowerNotice, EachWakeResumesOnceWhicheverResumeNoticesItBrings)
{
    const WakeCase cases[] = {
        {"one resume", "StttRtt", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"two resumes together", "SttRRtt", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"the second resume after the resume tick", "SttRtRt", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"a resume while no suspend was seen", "ttRtt", {"poll", "poll", "poll", "poll"}, POWER_RUNNING},
        {"a second wake resumes again", "StRtStRt", {"save", "observe", "restart", "save", "observe", "restart"},
         POWER_RUNNING},
        {"a suspend without a wake stays suspended", "Sttttt", {"save"}, POWER_SUSPENDED},
    };
    for (const WakeCase& c : cases) {
        RecordingMainWnd window;
        Prepare(window);
        window.m_nUpdateTime = 1; // every polled tick polls
        window.m_nUpdateCountdown = 1;
        window.m_nObserveTime = 1000;
        window.m_nObserveCountdown = 1000;
        for (const char* event = c.events; *event != '\0'; ++event) {
            switch (*event) {
            case 'S': window.Suspend(); break;
            case 'R': window.Resume(); break;
            default: window.Tick(); break;
            }
        }
        EXPECT_EQ(window.steps, c.steps) << c.name;
        EXPECT_EQ(window.m_nPowerState, c.to) << c.name;
    }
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
    window.Suspend();
    window.Tick(); // 3: saves
    window.Tick(); // 4: sleeps
    window.Tick(); // 5: sleeps
    window.Resume();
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
