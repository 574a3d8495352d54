#include "app/ServiceCommandLine.h"

#include "ProgramVersion.h"

namespace {

ServiceCommandLine Refused(const std::string& error)
{
    ServiceCommandLine line;
    line.action = ServiceCommandLine::Action::Usage;
    line.error = error;
    return line;
}

} // namespace

ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments)
{
    ServiceCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--help" || word == "-h") {
            line.action = ServiceCommandLine::Action::Help;
        } else if (word == "--version") {
            line.action = ServiceCommandLine::Action::Version;
        } else if (word == "--settings") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return Refused("--settings needs a file name");
            line.settingsFile = arguments[++i];
        } else if (word.rfind("--settings=", 0) == 0 && word.size() > 11) {
            line.settingsFile = word.substr(11);
        } else {
            return Refused("unknown option \"" + word + "\"");
        }
    }
    return line;
}

std::string ServiceUsageText(const std::string& program)
{
    return "Usage: " + program + " [--settings FILE]\n"
           "       " + program + " --help | --version\n"
           "\n"
           "Collects the service-life records of the robot controller named in the settings.\n"
           "\n"
           "  --settings FILE  the settings file (default: $VOROZIVER_REGISTRY, else\n"
           "                   /etc/voroziver/registry.reg)\n"
           "  --help           this text\n"
           "  --version        the program's version\n"
           "\n"
           "Single-instance lock: $VOROZIVER_LOCK, else /run/voroziver/voroziver.lock.\n"
           "Exit status: 0 stopped by a signal, 1 could not start, 2 wrong command line,\n"
           "3 settings unreadable, 4 settings folder missing, 5 lock unusable,\n"
           "6 another instance runs, 7 switched off (DURstate 0). See voroziver(8).\n";
}
