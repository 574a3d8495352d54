// voroziver-simulator: the controller's real-time side on a TCP address, for trying the
// service and its tests without a controller.
#include "ProgramVersion.h"
#include "tools/simulator/SimulatorCommandLine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "voroziver-simulator";
    std::string error;
    const auto line = simulator::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) {
        std::cerr << program << ": " << error << "\n";
        return 2;
    }
    if (line->help) {
        std::cout << simulator::HelpText(program);
        return 0;
    }
    if (line->version) {
        std::cout << "voroziver-simulator " << kProgramVersion << "\n";
        return 0;
    }
    simulator::ControllerSimulator controller(line->options);
    errno = 0;
    for (const auto& fault : line->faults) {
        simulator::FaultSpec spec = line->faultDetails;
        spec.kind = fault.kind;
        controller.SetFaultRate(spec, fault.rate);
    }
    if (!controller.Start()) {
        // The failed call left its reason in errno where the system keeps one there.
        const int reason = errno;
        if (controller.LedgerFileFailed()) {
            std::cerr << program << ": cannot write the ledger " << line->options.ledgerPath
                      << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) << "\n";
            return 1;
        }
        std::cerr << program << ": cannot listen on " << line->options.address << ":" << line->options.port
                  << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) << "\n";
        return 1;
    }
    std::cout << "listening " << controller.Address() << ":" << controller.Port() << std::endl;

    std::string command;
    while (std::getline(std::cin, command)) {
        std::string reply;
        if (!simulator::RunCommand(controller, *line, command, reply)) {
            controller.Stop();
            return 0;
        }
        std::cout << reply << std::endl;
    }
    // Without input it serves until it is killed.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
