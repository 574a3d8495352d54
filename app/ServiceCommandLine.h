#pragma once
// The service's command line on Linux. Nothing is read or written before it is parsed, so
// that a request for help or a typing error never starts a collector.

#include <string>
#include <vector>

struct ServiceCommandLine {
    enum class Action { Run, Check, Help, Version, Usage };

    Action action = Action::Run;
    std::string settingsFile; // empty: VOROZIVER_REGISTRY or the default
    std::string error;        // with Action::Usage: what was wrong
};

// arguments: the words after the program's name.
ServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& arguments);

// The text --help prints; also the usage text after an error.
std::string ServiceUsageText(const std::string& program);
