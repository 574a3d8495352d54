#pragma once
// The application object: makes sure only one instance runs, creates the hidden main window
// (whose creation starts all the work) and lowers the thread to idle priority.

#include "app/StartRefusal.h"
#include "mainwnd/MainWnd.h"
#include "platform/Application.h"

#include <memory>

class CVORoziverApp : public platform::Application {
public:
    // After Run: why the program did not start, or None when it ran.
    StartRefusal Refusal() const;
    // After Run, for a program that ran: whether its last save at the end failed.
    bool LastSaveFailed() const;

protected:
    bool InitInstance() override;

private:
    bool Refuse(StartRefusal refusal);

    std::unique_ptr<CMainWnd> m_pMainWindow;
    StartRefusal m_refusal = StartRefusal::None;
};
