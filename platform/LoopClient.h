#pragma once
// The program's main cycle as the main loop sees it, and what the loop offers it back. The
// loop (platform/MainLoop.h) calls the client on one thread, one call at a time, each handled
// completely before the next; how the loop waits and where its notices come from is the
// platform's business.

#include <cstdint>

namespace platform {

// What the client may ask of the loop that drives it.
class LoopControl {
public:
    virtual ~LoopControl() = default;

    // The one periodic timer: (re)armed with a period from now, held within the bounds of
    // platform/MainLoop.h. A tick that comes late is delivered once; missed ticks never pile up.
    virtual bool ArmTimer(std::uint32_t periodMs) = 0;
    virtual void StopTimer() = 0;
    // Blocks for up to milliseconds; returns early when a notice (the end of the program, a
    // suspend or a resume) waits for the loop, so that none waits long.
    virtual void SleepUnlessNotified(std::int64_t milliseconds) = 0;
    // The suspend step has saved what it must: the system may go to sleep now.
    virtual void SuspendStepDone() = 0;
};

class LoopClient {
public:
    virtual ~LoopClient() = default;

    // Before the first tick. False refuses to run: the loop then calls End at once and never
    // runs; the client knows why it refused.
    virtual bool Start(LoopControl& loop) = 0;
    // The timer ran out.
    virtual void Tick() = 0;
    // The system is about to sleep, or has woken. Only noted: the next tick does the work.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // The program ends (after a refused Start too); no call follows.
    virtual void End() = 0;
    // The administrator asks the program to take up its configuration again: SIGHUP on
    // Linux. Windows never sends it; there the settings are read once, at the start.
    virtual void Reload() {}
};

} // namespace platform
