// Entry point of the Linux service: the command line first, then the application object,
// whose refusal to start becomes the exit status.
#include "ProgramVersion.h"
#include "app/ServiceCommandLine.h"
#include "app/VORoziverApp.h"
#include "platform/Env.h"
#include "platform/SettingsLocation.h"

#include <cstdio>

namespace {

CVORoziverApp theApp;

} // namespace

int main(int argc, char** argv)
{
    platform::Env::SetCurrent(platform::Env::Default());
    const std::string program = argc > 0 ? argv[0] : "voroziver";
    const ServiceCommandLine line = ParseServiceCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
    switch (line.action) {
    case ServiceCommandLine::Action::Help:
        std::fputs(ServiceUsageText(program).c_str(), stdout);
        return 0;
    case ServiceCommandLine::Action::Version:
        std::printf("voroziver %s\n", kProgramVersion);
        return 0;
    case ServiceCommandLine::Action::Usage:
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), line.error.c_str(), ServiceUsageText(program).c_str());
        return kExitUsage;
    case ServiceCommandLine::Action::Run:
        break;
    }
    if (!line.settingsFile.empty())
        platform::UseSettingsFile(line.settingsFile);
    const int status = theApp.Run();
    if (status != 0)
        return status;
    return theApp.LastSaveFailed() ? kExitLastSaveFailed : ExitStatusFor(theApp.Refusal());
}
