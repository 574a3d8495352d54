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

TEST(PowerNotice, SetsThePendingStateAndDoesNothingElse)
{
    constexpr std::uintptr_t kSuspend = platform::kPowerEventSuspend;
    constexpr std::uintptr_t kResume = platform::kPowerEventResumeSuspend;
    constexpr std::uintptr_t kAutomatic = platform::kPowerEventResumeAutomatic;
    const NoticeCase cases[] = {
        {POWER_RUNNING, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPEND_PENDING, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_SUSPENDED, kSuspend, POWER_SUSPEND_PENDING},
        {POWER_RESUME_PENDING, kSuspend, POWER_SUSPEND_PENDING},
        // Either resume notice resumes a suspend that was seen, and only such a one.
        {POWER_SUSPEND_PENDING, kResume, POWER_RESUME_PENDING},
        {POWER_SUSPENDED, kResume, POWER_RESUME_PENDING},
        {POWER_SUSPEND_PENDING, kAutomatic, POWER_RESUME_PENDING},
        {POWER_SUSPENDED, kAutomatic, POWER_RESUME_PENDING},
        {POWER_RUNNING, kResume, POWER_RUNNING},
        {POWER_RUNNING, kAutomatic, POWER_RUNNING},
        {POWER_RESUME_PENDING, kResume, POWER_RESUME_PENDING},
        {POWER_RESUME_PENDING, kAutomatic, POWER_RESUME_PENDING},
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

// Notices and ticks in order, as the message loop delivers them: 'S' suspend, '7' resume
// after a user's input, 'A' the unattended wake (18), 't' a tick.
struct WakeCase {
    const char* name;
    const char* events;
    Steps steps;
    std::int32_t to;
};

TEST(PowerNotice, EachWakeResumesOnceWhicheverResumeNoticesItBrings)
{
    const WakeCase cases[] = {
        {"18 alone", "StttAtt", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"18 then 7 together", "SttA7tt", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"7 then 18 together", "Stt7Att", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"7 after the resume tick", "SttAt7t", {"save", "observe", "restart", "poll"}, POWER_RUNNING},
        {"18 while no suspend was seen", "ttAtt", {"poll", "poll", "poll", "poll"}, POWER_RUNNING},
        {"7 while no suspend was seen", "tt7tt", {"poll", "poll", "poll", "poll"}, POWER_RUNNING},
        {"a second wake resumes again", "StAtSt7t", {"save", "observe", "restart", "save", "observe", "restart"},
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
            case 'S': window.OnPowerBroadcast(platform::kPowerEventSuspend); break;
            case '7': window.OnPowerBroadcast(platform::kPowerEventResumeSuspend); break;
            case 'A': window.OnPowerBroadcast(platform::kPowerEventResumeAutomatic); break;
            default: window.Tick(); break;
            }
        }
        EXPECT_EQ(window.steps, c.steps) << c.name;
        EXPECT_EQ(window.m_nPowerState, c.to) << c.name;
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
