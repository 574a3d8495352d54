// Entry point of the Linux service: the command line first, then the application object.
// Every start that ends early says why (platform/RefusalNotice.h) and ends with the status
// of its reason.
#include "ProgramVersion.h"
#include "app/ServiceCommandLine.h"
#include "app/SettingsCheck.h"
#include "app/VORoziverApp.h"
#include "platform/Env.h"
#include "platform/RefusalNotice.h"
#include "platform/SettingsLocation.h"

#include <cstdio>

namespace {

// Built before main runs; main later reads Run, Refusal, RefusalReason and LastSaveFailed from it.
CVORoziverApp theApp;

// Tells the reason first and then passes the status through, so each caller ends with a single
// return Refused(...).
int Refused(const std::string& reason, int status)
{
    platform::TellRefusalToStart(reason);
    return status;
}

int CheckedSettings()
{
    const SettingsCheck check = CheckSettings();
    // A file that cannot be read comes back with a reason and no lines. Otherwise the findings are
    // printed and the status is 0 or the unusable-settings status.
    if (!check.reason.empty())
        return Refused(check.reason, check.status);
    std::fputs(check.lines.c_str(), stdout);
    return check.status;
}

} // namespace

int main(int argc, char** argv)
{
    platform::Env::SetCurrent(platform::Env::Default());
    const std::string program = argc > 0 ? argv[0] : "voroziver";
    // argv + (argc > 0) skips the program's name only when there is one. With argc 0 the range is
    // empty, and the fallback name above goes into the usage text.
    const ServiceCommandLine line = ParseServiceCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
    switch (line.action) {
    case ServiceCommandLine::Action::Help:
        std::fputs(ServiceUsageText(program).c_str(), stdout);
        return 0;
    case ServiceCommandLine::Action::Version:
        std::printf("voroziver %s\n", kProgramVersion);
        return 0;
    case ServiceCommandLine::Action::Usage:
        return Refused(line.error + " (voroziver --help shows the usage)", kExitUsage);
    case ServiceCommandLine::Action::Run:
    case ServiceCommandLine::Action::Check:
        break;
    }
    // Set before both Check and Run, so that a check reads the same file a start would.
    if (!line.settingsFile.empty())
        platform::UseSettingsFile(line.settingsFile);
    if (line.action == ServiceCommandLine::Action::Check)
        return CheckedSettings();
    const int status = theApp.Run();
    if (status != 0)
        return status;
    // A refusal in InitInstance makes Run return 0, so only a zero status is looked at for a
    // refusal; a nonzero loop status is returned as it is.
    if (theApp.Refusal() != StartRefusal::None)
        return Refused(theApp.RefusalReason(), ExitStatusFor(theApp.Refusal()));
    return theApp.LastSaveFailed() ? kExitLastSaveFailed : 0;
}
