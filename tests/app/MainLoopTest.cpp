// The main loop with a real timer and real signals, in this process.

#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client that ends its loop after a while and notes what reached it.
class TestClient : public platform::LoopClient {
public:
    // loop is built around this client, and m_end is fixed here, so the lifetime counts from
    // construction rather than from Start or Run.
    explicit TestClient(std::chrono::milliseconds lifetime) : loop(*this), m_end(Clock::now() + lifetime) {}

    bool Start(platform::LoopControl&) override { return !refuse; }
    void Tick() override
    {
        ++ticks;
        // Only the first tick is slowed, so the loop falls behind its timer exactly once.
        if (ticks == 1 && firstTickTakes.count() > 0)
            std::this_thread::sleep_for(firstTickTakes);
        if (onTick)
            onTick(*this);
        // Ending from inside a tick is what makes each test's Run return.
        if (Clock::now() >= m_end)
            loop.End();
    }
    void Suspend() override { notices.push_back("suspend"); }
    void Resume() override { notices.push_back("resume"); }
    void Reload() override { notices.push_back("reload"); }
    void End() override { ++ended; }

    platform::MainLoop loop;
    bool refuse = false;
    std::chrono::milliseconds firstTickTakes{0};
    void (*onTick)(TestClient&) = nullptr;
    int ticks = 0;
    int ended = 0;
    std::vector<std::string> notices;

private:
    Clock::time_point m_end;
};

TEST(MainLoop, APeriodBelowTheMinimumDoesNotSpin)
{
    TestClient client(200ms);
    ASSERT_TRUE(client.loop.Start("test"));
    client.loop.ArmTimer(0);
    // A zero period is raised to kTimerMinimumPeriod instead of firing continually.
    EXPECT_EQ(client.loop.TimerPeriod(), platform::kTimerMinimumPeriod);
    EXPECT_EQ(client.loop.Run(), 0);
    EXPECT_GE(client.ticks, 1);
    EXPECT_LE(client.ticks, 21) << "200 ms at one tick per 10 ms at most";
    EXPECT_EQ(client.ended, 1);
    EXPECT_FALSE(client.loop.IsTimerRunning());
}

TEST(MainLoop, ALateTickDoesNotPileUp)
{
    TestClient client(300ms);
    client.firstTickTakes = 150ms; // fifteen periods missed
    ASSERT_TRUE(client.loop.Start("test"));
    client.loop.ArmTimer(10);
    client.loop.Run();
    // After the 150 ms first tick, 150 ms remain at 10 ms a tick: 15 ticks, plus the first and one
    // for the missed periods, gives 17.
    EXPECT_LE(client.ticks, 17) << "the missed periods come as one tick, not fifteen";
}

TEST(MainLoop, ARefusedStartEndsTheClientAndTheLoopEndsAtOnce)
{
    TestClient client(0ms);
    client.refuse = true;
    EXPECT_FALSE(client.loop.Start("test"));
    EXPECT_FALSE(client.loop.IsRunning());
    // A refused Start still ends the client exactly once, and Run then returns 0 without a tick.
    EXPECT_EQ(client.ended, 1);
    EXPECT_EQ(client.loop.Run(), 0);
    EXPECT_EQ(client.ticks, 0);
}

TEST(MainLoop, EndingTwiceEndsTheClientOnceAndStopsTheTimer)
{
    TestClient client(10s);
    ASSERT_TRUE(client.loop.Start("test"));
    client.loop.ArmTimer(10);
    // The second End must change nothing, so ended stays 1.
    client.loop.End();
    client.loop.End();
    EXPECT_EQ(client.ended, 1);
    EXPECT_FALSE(client.loop.IsRunning());
    EXPECT_FALSE(client.loop.IsTimerRunning());
    EXPECT_EQ(client.loop.Run(), 0);
    EXPECT_EQ(client.ticks, 0);
}

TEST(MainLoop, PowerAndReloadSignalsReachTheClientAndTheEndSignalEndsIt)
{
    // Called before any signal is sent, because under their default action SIGUSR1, SIGUSR2,
    // SIGHUP and SIGTERM each end a process.
    platform::PrepareNotices();
    TestClient client(10s);
    client.onTick = [](TestClient& self) {
        // Sent to this thread: held for the loop like any notice.
        if (self.ticks == 1) {
            ::pthread_kill(::pthread_self(), SIGUSR1);
        } else if (self.ticks == 2) {
            // Signals waiting together come in the order of their numbers.
            ::pthread_kill(::pthread_self(), SIGHUP);
            ::pthread_kill(::pthread_self(), SIGUSR2);
            // A sleep that would last long ends as soon as a notice waits.
            ::pthread_kill(::pthread_self(), SIGTERM);
            // Only a notice already waiting can end this sleep early, so SIGTERM is sent first.
            self.loop.SleepUnlessNotified(60000);
        }
    };
    ASSERT_TRUE(client.loop.Start("test"));
    client.loop.ArmTimer(10);
    const auto start = Clock::now();
    EXPECT_EQ(client.loop.Run(), 0);
    // Far under the 60 s sleep, which shows that SleepUnlessNotified returned once SIGTERM was
    // waiting.
    EXPECT_LT(Clock::now() - start, 30s);
    // SIGUSR1 gives suspend, SIGHUP reload and SIGUSR2 resume; SIGHUP's lower number puts reload
    // before resume.
    EXPECT_EQ(client.notices, (std::vector<std::string>{"suspend", "reload", "resume"}));
    EXPECT_EQ(client.ended, 1);
    EXPECT_EQ(client.ticks, 2) << "the end comes before any further tick";
}

} // namespace
