#pragma once
// The application object: makes sure only one instance runs, creates the hidden main window
// (whose creation starts all the work) and lowers the thread to idle priority.

#include "mainwnd/MainWnd.h"
#include "platform/Application.h"

#include <memory>

class CVORoziverApp : public platform::Application {
protected:
    bool InitInstance() override;

private:
    std::unique_ptr<CMainWnd> m_pMainWindow;
};
