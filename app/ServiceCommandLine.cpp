/*
 * Turns the words after the program's name into one action and an optional settings file, and
 * builds the --help text. Parsing walks the words once. A later --help, --version or --check
 * replaces an earlier one, while the first unknown word or a --settings without a name stops at
 * once with Action::Usage. The usage text ends with the exit-status table of StartRefusal.h, so
 * the statuses it prints follow ExitStatusFor.
 */
#include "app/ServiceCommandLine.h"

#include "ProgramVersion.h"
#include "app/StartRefusal.h"

namespace {

// Starts from a fresh line, so any settings file parsed before the error is dropped.
ServiceCommandLine Refused(const std::string& error)
{
    ServiceCommandLine line;
    line.action = ServiceCommandLine::Action::Usage;
    line.error = error;
    return line;
}

std::string ExitStatusLines()
{
    std::string lines;
    for (const ExitStatusMeaning& row : kExitStatusTable)
        lines += (row.status < 10 ? "   " : "  ") + std::to_string(row.status) + "  " + row.meaning + "\n";
    return lines;
}

} // namespace

ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments)
{
    ServiceCommandLine line;
    // The last action word wins: "--help --check" gives Check. A repeated --settings also keeps
    // the last name.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--help" || word == "-h") {
            line.action = ServiceCommandLine::Action::Help;
        } else if (word == "--version") {
            line.action = ServiceCommandLine::Action::Version;
        } else if (word == "--check") {
            line.action = ServiceCommandLine::Action::Check;
        } else if (word == "--settings") {
            // The bounds test comes first, so a --settings at the end is refused before
            // arguments[i + 1] is read.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return Refused("--settings needs a file name");
            // ++i consumes the name so it is not parsed as an option; a name that starts with "--"
            // is still taken as a file.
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
    // The exit-status lines are built from kExitStatusTable at each call, so they list every row
    // of that table.
    return "Usage: " + program + " [--settings FILE]\n"
           "       " + program + " --check [--settings FILE]\n"
           "       " + program + " --help | --version\n"
           "\n"
           "Collects the service-life records of the robot controller named in the settings.\n"
           "\n"
           "  --settings FILE  the settings file (default: $VOROZIVER_REGISTRY, else\n"
           "                   /etc/voroziver/registry.reg)\n"
           "  --check          reads the settings as a start would, writes nothing, prints\n"
           "                   what it finds one per line; status 0 when the service would\n"
           "                   run with them, 78 when not, 66 when the file cannot be read\n"
           "  --help           this text\n"
           "  --version        the program's version\n"
           "\n"
           "Single-instance lock: $VOROZIVER_LOCK, else /run/voroziver/voroziver.lock.\n"
           "\n"
           "A start that ends early says why on standard error. Exit status:\n" +
           ExitStatusLines() + "See voroziver(8).\n";
}
