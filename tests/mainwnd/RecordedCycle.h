#pragma once
// The program's main cycle with a record of what it asked of its loop and of which tick ran
// which step. The steps go on to the program's own work when the cycle is given it; without,
// schedule tests stay off the network and out of the default data directory.

#include "config/Settings.h"
#include "mainwnd/CycleSteps.h"
#include "mainwnd/MainWnd.h"
#include "mainwnd/SettingsReload.h"
#include "platform/LoopClient.h"
#include "platform/MainLoop.h"

#include <algorithm>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Keeps what the cycle asks of its loop instead of running a timer or sleeping. Periods are
// held within the loop's bounds, as every loop holds them.
class RecordingLoop : public platform::LoopControl {
public:
    bool ArmTimer(std::uint32_t periodMs) override
    {
        armed.push_back(std::clamp(periodMs, platform::kTimerMinimumPeriod, platform::kTimerMaximumPeriod));
        timerRunning = true;
        return true;
    }
    void StopTimer() override { timerRunning = false; }
    void SleepUnlessNotified(std::int64_t milliseconds) override { sleeps.push_back(milliseconds); }
    void SuspendStepDone() override { ++suspendStepsDone; }

    // The period in force; 0 before the first.
    std::uint32_t Period() const { return armed.empty() ? 0 : armed.back(); }

    std::vector<std::uint32_t> armed; // every period asked for, in order
    bool timerRunning = false;
    std::vector<std::int64_t> sleeps;
    int suspendStepsDone = 0;
};

// Notes each step with the tick it ran at and passes it on to work, when there is one.
class RecordingSteps : public CycleSteps {
public:
    explicit RecordingSteps(CycleSteps* work) : m_work(work) {}

    void StartSubsystems(const CSettings& settings) override
    {
        startedWith = settings;
        Note("start");
        if (m_work)
            m_work->StartSubsystems(settings);
    }
    void ReleaseSubsystems() override
    {
        Note("release");
        if (m_work)
            m_work->ReleaseSubsystems();
    }
    void ObserveMaintenance(bool forced) override
    {
        observed.push_back(tick);
        Note(forced ? "forced observe" : "observe");
        if (m_work)
            m_work->ObserveMaintenance(forced);
    }
    void PollController() override
    {
        polled.push_back(tick);
        Note("poll");
        if (m_work)
            m_work->PollController();
    }
    void SaveAndDisconnect() override
    {
        Note("save");
        if (m_work)
            m_work->SaveAndDisconnect();
    }
    void RestartLink() override
    {
        Note("restart");
        if (m_work)
            m_work->RestartLink();
    }
    void TakeUpReload(const SettingsReload& reload) override
    {
        reloads.push_back(reload);
        Note("reload");
        if (m_work)
            m_work->TakeUpReload(reload);
    }

    int tick = 0;                      // the tick running now, numbered from 1
    std::optional<CSettings> startedWith; // what the cycle handed its work at the start
    std::vector<int> observed;         // ticks that ran the maintenance check
    std::vector<int> polled;           // ticks that ran the full poll
    std::vector<std::string> steps;    // everything, in order
    std::vector<SettingsReload> reloads; // what each reload handed the work

private:
    void Note(const char* step) { steps.push_back(step); }
    CycleSteps* m_work;
};

// The cycle over recording steps and a recording loop, as the program's loop would drive it.
class RecordedCycle {
public:
    explicit RecordedCycle(CycleSteps* work = nullptr) : steps(work), cycle(steps) {}

    // A refused start is followed by the end at once, as the loop does it.
    bool Start()
    {
        if (cycle.Start(loop))
            return true;
        cycle.End();
        return false;
    }
    // The end of the program.
    void End() { cycle.End(); }
    void Tick()
    {
        ++steps.tick;
        cycle.Tick();
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            Tick();
    }

    RecordingLoop loop;
    RecordingSteps steps;
    CMainWnd cycle;
};

} // namespace testsupport
