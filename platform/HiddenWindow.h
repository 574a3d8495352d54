#pragma once
// The hidden window: the one object that receives the program's creation, timer, power and
// destruction notices. It is never shown. Derived classes override the hooks; the message
// loop (platform/MessageLoop.h) delivers timer ticks and notices to them one at a time.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A power notice reaches WindowProc as this message, the event in wParam.
constexpr unsigned kMsgPowerBroadcast = 0x0218;
constexpr std::uintptr_t kPowerEventSuspend = 4;
constexpr std::uintptr_t kPowerEventResumeSuspend = 7;
// The wake that nobody caused at the keyboard (a timer, the network); a user's input may
// add kPowerEventResumeSuspend after it, for the same wake.
constexpr std::uintptr_t kPowerEventResumeAutomatic = 18;

// The timer's period is held within these bounds, so that no period makes the loop spin.
constexpr std::uint32_t kTimerMinimumPeriod = 10;
constexpr std::uint32_t kTimerMaximumPeriod = 0x7FFFFFFF;

class HiddenWindow {
public:
    HiddenWindow();
    virtual ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    // Runs OnCreate. When it refuses (-1) the window is destroyed at once (OnDestroy runs).
    // True if the window exists afterwards.
    bool Create(const std::string& title);
    // Runs OnDestroy and stops the timer; the message loop then ends. Nothing if not created.
    void DestroyWindow();
    bool IsWindow() const { return m_exists; }
    const std::string& Title() const { return m_title; }

    // The one timer. Setting it again, with any identifier, replaces it and starts a new
    // period from now. A tick that comes late is delivered once; missed ticks never pile up.
    bool SetTimer(unsigned id, std::uint32_t periodMs);
    void KillTimer(unsigned id);
    bool IsTimerRunning() const { return m_timerRunning; }
    unsigned TimerId() const { return m_timerId; }
    // The period in force, after the bounds above.
    std::uint32_t TimerPeriod() const { return m_timerPeriod; }

    // Blocks the calling thread for up to milliseconds; returns early when a notice (end of
    // the program, suspend, resume) is waiting for the message loop, so that none waits long.
    void SleepUnlessNotified(std::int64_t milliseconds);

    // The suspend step has saved what it must: the system may go to sleep now.
    void SuspendStepDone();

    // Hooks. OnCreate returns 0 to accept creation, -1 to refuse it.
    virtual int OnCreate();
    virtual void OnTimer(unsigned id);
    virtual void OnDestroy();
    virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // For the message loop: a descriptor that is readable when the timer has run out, and
    // whether a tick is due (reading it clears every expiry since the last tick).
    int TimerHandle() const;
    bool TakeTimerTick();

private:
    friend class HiddenWindowMessages; // the system's message dispatch, where there is one
    // What the system keeps for the window, known to each platform's implementation only.
    struct Native;
    std::unique_ptr<Native> m_native;
    bool m_exists = false;
    std::string m_title;
    bool m_timerRunning = false;
    unsigned m_timerId = 0;
    std::uint32_t m_timerPeriod = 0;
};

} // namespace platform
