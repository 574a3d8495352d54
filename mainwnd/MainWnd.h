#pragma once
// The main cycle: its start reads the settings and starts the work; its one timer drives the
// cycle (power steps, the maintenance observation, the full poll of the controller); its end
// releases what the work holds. What each step does is the steps' business (CycleSteps);
// when it runs is this class's.

#include "config/Settings.h"
#include "mainwnd/SettingsReload.h"
#include "outputs/PowerStates.h"
#include "platform/LoopClient.h"

#include <cstdint>
#include <string>
#include <vector>

class CycleSteps;

class CMainWnd : public platform::LoopClient {
public:
    explicit CMainWnd(CycleSteps& steps);

    // Why the start was refused, for the program's exit status.
    enum class CreateRefusal { None, RunSwitchOff, SettingsUnreadable, SettingsUnusable };

    // Refuses to run when the run switch is 0, a setting cannot be used or the missing ones
    // cannot be written; Refusal then says which.
    bool Start(platform::LoopControl& loop) override;
    void End() override;
    // One tick: a pending suspend or resume step, or else the regular cycle.
    void Tick() override;
    // Each records the notice for the next tick. One wake may bring two resume notices
    // (after a user's input and after an unattended wake): only the first after a suspend
    // resumes, and a resume without a suspend before it changes nothing.
    void Suspend() override;
    void Resume() override;
    // Reads the settings again and takes up what may change while running; settings that
    // cannot be used leave everything as it is. The data set in memory stays.
    void Reload() override;

    CreateRefusal Refusal() const { return m_createRefusal; }
    // With SettingsUnusable: each setting the service cannot use, and why, in the settings' order.
    const std::vector<std::string>& SettingsProblems() const { return m_settingsProblems; }

private:
    // False when the settings say the program must not run.
    bool TakeUpSettings();
    // The settings as the store holds them now, read without writing anything back.
    SettingsReload ReadReload() const;
    bool AwaitsResume() const;
    // True if the tick was used for a pending suspend or resume.
    bool HandlePowerState();
    void Poll();
    void SleepWhileSuspended();

    CycleSteps& m_steps;
    platform::LoopControl* m_pLoop = nullptr; // the loop that drives the cycle, from the start on
    CSettings m_settings;
    PowerState m_powerState = PowerState::Running;
    CreateRefusal m_createRefusal = CreateRefusal::None;
    std::vector<std::string> m_settingsProblems;
    std::int32_t m_nUpdateCountdown = 0;  // ms until the next full poll
    std::int32_t m_nObserveCountdown = 0; // ms until the next maintenance observation
};
