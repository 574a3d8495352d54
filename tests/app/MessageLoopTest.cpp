// The message loop with a real timer and real signals, in this process.

#include "platform/HiddenWindow.h"
#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window that ends itself after a while and notes what reached it.
class TestWindow : public platform::HiddenWindow {
public:
    // The lifetime counts from construction, so a slow Create or SetTimer shortens the window's
    // run.
    explicit TestWindow(std::chrono::milliseconds lifetime) : m_end(Clock::now() + lifetime) {}

    int OnCreate() override { return refuse ? -1 : 0; }
    void OnTimer(unsigned id) override
    {
        ++ticks;
        // Records the id given to SetTimer, which the first test checks is 7.
        lastId = id;
        if (ticks == 1 && firstTickTakes.count() > 0)
            std::this_thread::sleep_for(firstTickTakes);
        if (onTick)
            onTick(*this);
        if (Clock::now() >= m_end)
            DestroyWindow();
    }
    void OnDestroy() override { ++destroyed; }
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t) override
    {
        if (message == platform::kMsgPowerBroadcast)
            events.push_back(wParam);
        // Every message that reaches this override is answered with 1; only power broadcasts are
        // recorded, with their event taken from wParam.
        return 1;
    }

    bool refuse = false;
    std::chrono::milliseconds firstTickTakes{0};
    void (*onTick)(TestWindow&) = nullptr;
    int ticks = 0;
    unsigned lastId = 0;
    int destroyed = 0;
    std::vector<std::uintptr_t> events;

private:
    Clock::time_point m_end;
};

TEST(MessageLoop, APeriodBelowTheMinimumDoesNotSpin)
{
    TestWindow window(200ms);
    ASSERT_TRUE(window.Create("test"));
    // A zero period is raised to kTimerMinimumPeriod, and id 7 must still reach OnTimer.
    window.SetTimer(7, 0);
    EXPECT_EQ(window.TimerPeriod(), platform::kTimerMinimumPeriod);
    EXPECT_EQ(platform::RunMessageLoop(window), 0);
    EXPECT_GE(window.ticks, 1);
    EXPECT_LE(window.ticks, 21) << "200 ms at one tick per 10 ms at most";
    EXPECT_EQ(window.lastId, 7u);
    EXPECT_EQ(window.destroyed, 1);
}

TEST(MessageLoop, ALateTickDoesNotPileUp)
{
    TestWindow window(300ms);
    window.firstTickTakes = 150ms; // fifteen periods missed
    ASSERT_TRUE(window.Create("test"));
    window.SetTimer(1, 10);
    platform::RunMessageLoop(window);
    // 150 ms remain at 10 ms a tick, giving 15 ticks; adding the slow first tick and one for the
    // missed periods gives 17.
    EXPECT_LE(window.ticks, 17) << "the missed periods come as one tick, not fifteen";
}

TEST(MessageLoop, ARefusedCreationLeavesNoWindowAndTheLoopEndsAtOnce)
{
    TestWindow window(0ms);
    window.refuse = true;
    EXPECT_FALSE(window.Create("test"));
    // OnDestroy runs even when OnCreate refuses with -1, and the loop then returns 0 without a
    // tick.
    EXPECT_EQ(window.destroyed, 1);
    EXPECT_EQ(platform::RunMessageLoop(window), 0);
    EXPECT_EQ(window.ticks, 0);
}

TEST(MessageLoop, PowerSignalsReachWindowProcAndTheEndSignalDestroysTheWindow)
{
    // Called before any signal is sent, because each signal used here ends a process under its
    // default action.
    platform::InitMessageQueue();
    TestWindow window(10s);
    window.onTick = [](TestWindow& self) {
        // Sent to this thread: held for the loop like any notice.
        if (self.ticks == 1) {
            ::pthread_kill(::pthread_self(), SIGUSR1);
        } else if (self.ticks == 2) {
            ::pthread_kill(::pthread_self(), SIGUSR2);
            // A sleep that would last long ends as soon as a notice waits.
            ::pthread_kill(::pthread_self(), SIGTERM);
            // Returns early only because SIGTERM is already waiting; the 30 s check below would
            // fail otherwise.
            self.SleepUnlessNotified(60000);
        }
    };
    ASSERT_TRUE(window.Create("test"));
    window.SetTimer(1, 10);
    const auto start = Clock::now();
    EXPECT_EQ(platform::RunMessageLoop(window), 0);
    EXPECT_LT(Clock::now() - start, 30s);
    // SIGUSR1 arrives as kPowerEventSuspend and SIGUSR2 as kPowerEventResumeSuspend; SIGTERM adds
    // no event but destroys the window.
    EXPECT_EQ(window.events, (std::vector<std::uintptr_t>{platform::kPowerEventSuspend, platform::kPowerEventResumeSuspend}));
    EXPECT_EQ(window.destroyed, 1);
    EXPECT_EQ(window.ticks, 2) << "the end comes before any further tick";
}

} // namespace
