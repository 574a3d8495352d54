#pragma once
// The application object: makes sure only one instance runs, starts the main cycle on the
// main loop (the cycle's start begins all the work) and lowers the thread to idle priority.

#include "app/StartRefusal.h"
#include "mainwnd/CycleWork.h"
#include "mainwnd/MainWnd.h"
#include "platform/MainLoop.h"

#include <memory>
#include <string>

class CVORoziverApp {
public:
    // The program: prepares the notices, runs InitInstance and, if the cycle started, the
    // main loop until the program ends. Returns the process exit code of the loop.
    int Run();

    // After Run: why the program did not start, or None when it ran.
    StartRefusal Refusal() const { return m_refusal; }
    // After a refusal: one line for the administrator naming what stood in the way and where
    // ("settings file /etc/voroziver/registry.reg: No such file or directory").
    const std::string& RefusalReason() const { return m_refusalReason; }
    // After Run, for a program that ran: whether its last save at the end failed.
    bool LastSaveFailed() const;

private:
    // False ends the program at once; Refusal says why.
    bool InitInstance();
    bool Refuse(StartRefusal refusal, std::string reason);

    // The work outlives the cycle that schedules it, and the cycle the loop that drives it.
    std::unique_ptr<CycleWork> m_pWork;
    std::unique_ptr<CMainWnd> m_pMainCycle;
    std::unique_ptr<platform::MainLoop> m_pLoop;
    StartRefusal m_refusal = StartRefusal::None;
    std::string m_refusalReason;
};
