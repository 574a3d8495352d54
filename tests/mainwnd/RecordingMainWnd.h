#pragma once
// The real main window, with a record of which tick ran which step of the cycle. Every
// override runs the window's own step as well, except that the steps that reach the
// controller or the data files run only when the window is wired: schedule tests stay off
// the network and out of the default data directory.

#include "mainwnd/MainWnd.h"

#include <string>
#include <vector>

namespace testsupport {

// Not the program's title: on Windows the windows of all processes share one desktop, and a
// test window called like the program would be taken for it by tests that look for the program.
constexpr char kTestWindowTitle[] = "VORoziver test window";

class RecordingMainWnd : public CMainWnd {
public:
    // Runs one tick as the timer would and numbers it from 1.
    void Tick()
    {
        ++m_tick;
        OnTimer(IDT_CYCLE);
    }

    bool wired = false;
    // Creation makes the system's window (which the timer needs) and nothing else: no
    // settings are read and no subsystem starts.
    bool bare = false;

    std::vector<int> observed;  // ticks that ran the maintenance check
    std::vector<int> polled;    // ticks that ran the full poll
    std::vector<std::string> steps; // everything, in order
    int destroyed = 0;

    int OnCreate() override { return bare ? 0 : CMainWnd::OnCreate(); }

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
    void OnDestroy() override
    {
        ++destroyed;
        CMainWnd::OnDestroy();
    }

private:
    void Note(const char* step) { steps.push_back(step); }
    int m_tick = 0;
};

} // namespace testsupport
