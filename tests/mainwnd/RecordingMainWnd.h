#pragma once
// The real main cycle on a real main loop, with a record of which tick ran which step of the
// cycle. Every override runs the cycle's own step as well, except that the steps that reach
// the controller or the data files run only when the cycle is wired: schedule tests stay off
// the network and out of the default data directory.

#include "mainwnd/MainWnd.h"
#include "platform/MainLoop.h"

#include <string>
#include <vector>

namespace testsupport {

// Not the program's name: on Windows the loop's hidden windows of all processes share one
// desktop, and a test's called like the program would be taken for it by tests that look for
// the program.
constexpr char kTestLoopName[] = "VORoziver test window";

class RecordingMainWnd : public CMainWnd {
public:
    RecordingMainWnd() : m_loop(*this) {}

    // Starts the cycle on its loop; false when it refused.
    bool StartLoop() { return m_loop.Start(kTestLoopName); }
    // Ends the cycle as the end of the program does.
    void EndLoop() { m_loop.End(); }
    bool LoopRunning() const { return m_loop.IsRunning(); }
    bool IsTimerRunning() const { return m_loop.IsTimerRunning(); }
    std::uint32_t TimerPeriod() const { return m_loop.TimerPeriod(); }

    // Runs one tick as the timer would and numbers it from 1.
    void Tick() override
    {
        ++m_tick;
        CMainWnd::Tick();
    }

    bool wired = false;
    // The start arms the timer and nothing else: no settings are read and no subsystem starts.
    bool bare = false;

    std::vector<int> observed;  // ticks that ran the maintenance check
    std::vector<int> polled;    // ticks that ran the full poll
    std::vector<std::string> steps; // everything, in order
    int ended = 0;

    bool Start(platform::LoopControl& loop) override
    {
        if (!bare)
            return CMainWnd::Start(loop);
        m_pLoop = &loop;
        return true;
    }

protected:
    void StartSubsystems() override
    {
        Note("start");
        if (wired)
            CMainWnd::StartSubsystems();
    }
    void ReleaseSubsystems() override { Note("release"); CMainWnd::ReleaseSubsystems(); }
    void ObserveMaintenance() override
    {
        observed.push_back(m_tick);
        Note("observe");
        CMainWnd::ObserveMaintenance();
    }
    void PollController() override
    {
        polled.push_back(m_tick);
        Note("poll");
        if (wired)
            CMainWnd::PollController();
    }
    void SaveAndDisconnect() override
    {
        Note("save");
        if (wired)
            CMainWnd::SaveAndDisconnect();
    }
    void RestartLink() override { Note("restart"); CMainWnd::RestartLink(); }
    void End() override
    {
        ++ended;
        CMainWnd::End();
    }

private:
    void Note(const char* step) { steps.push_back(step); }
    platform::MainLoop m_loop;
    int m_tick = 0;
};

} // namespace testsupport
