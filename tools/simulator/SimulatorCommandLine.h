#pragma once
// The standalone simulator's options, its help text and its commands on standard input.

#include "tools/simulator/ControllerSimulator.h"

#include <optional>
#include <string>
#include <vector>

namespace simulator {

struct RatedFaultOption {
    FaultKind kind;
    double rate; // 1 = every reply
};

struct CommandLine {
    SimulatorOptions options;
    FaultSpec faultDetails; // delay, split points, cut, length, short-by for every fault
    std::vector<RatedFaultOption> faults;
    bool help = false;
    bool version = false;
};

// Empty error text on success.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);
std::string HelpText(const std::string& programName);

// "4711", "00-30-52-55-44-01", "0000A001-12345678"
bool ParseSerial(const std::string& text, std::int32_t& serial);
bool ParseMac(const std::string& text, Identity& identity);
bool ParseIob3(const std::string& text, Identity& identity);

// Runs one line of the standard-input protocol; the reply text goes to `reply`.
// False for "quit".
bool RunCommand(ControllerSimulator& simulator, const CommandLine& settings, const std::string& line, std::string& reply);

} // namespace simulator
