#pragma once
// The main loop of the user-interface thread: it starts its client, delivers the timer's
// ticks, the power notices and the end of the program to it, each handled completely before
// the next, and returns once the client has ended.

#include "platform/LoopClient.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The timer's period is held within these bounds, so that no period makes the loop spin.
constexpr std::uint32_t kTimerMinimumPeriod = 10;
constexpr std::uint32_t kTimerMaximumPeriod = 0x7FFFFFFF;

// Prepares the calling thread to receive notices: from here on the end of the program and
// the power notices wait for the loop instead of acting at once. On Linux these are SIGTERM
// and SIGINT (end), SIGHUP (reload the settings), SIGUSR1 (suspend), SIGUSR2 (resume) and
// systemd-logind's PrepareForSleep when a system bus is there. Call it first thing, before any other thread
// is started. Once per process.
void PrepareNotices();

class MainLoop final : public LoopControl {
public:
    explicit MainLoop(LoopClient& client);
    ~MainLoop() override;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Starts the client. name is how the system knows the running program (on Windows the
    // title of its hidden window, by which other programs find it). False when the client
    // refused or the loop could not be set up; the client has ended then.
    bool Start(const std::string& name);
    // Delivers ticks and notices until the client has ended, which the end of the program
    // does. Returns the exit code.
    int Run();
    // Ends the client now and stops the timer; Run then returns. Nothing if not running.
    void End();
    bool IsRunning() const { return m_running; }

    bool IsTimerRunning() const { return m_timerRunning; }
    // The period in force, after the bounds above.
    std::uint32_t TimerPeriod() const { return m_timerPeriod; }

    bool ArmTimer(std::uint32_t periodMs) override;
    void StopTimer() override;
    void SleepUnlessNotified(std::int64_t milliseconds) override;
    void SuspendStepDone() override;

private:
    friend class LoopDispatch; // the system's delivery of events, where it calls back
    // What the system keeps for the loop, known to each platform's implementation only.
    struct Native;

    // Where the loop polls for its ticks itself: a tick of the running timer, if one is
    // due; reading it clears every expiry since the last tick.
    bool TakeTimerTick();
    // The system's timer, (re)set to a period already within the bounds, and stopped; the
    // bookkeeping of ArmTimer and StopTimer is the same on every platform.
    bool SetSystemTimer(std::uint32_t period);
    void KillSystemTimer();

    LoopClient& m_client;
    std::unique_ptr<Native> m_native;
    bool m_running = false;
    bool m_timerRunning = false;
    std::uint32_t m_timerPeriod = 0;
};

} // namespace platform
