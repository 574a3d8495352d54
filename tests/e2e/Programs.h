#pragma once
// The three programs as the end-to-end tests run them: the controller simulator (driven
// through its standard input), the service (support/ServiceProcess.h: its own settings, lock
// and data directory, optionally under a sped-up fake clock) and the inspector.

#include "Ledger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceFiles.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using testsupport::ChildEnd;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

// Sanitizer builds start slowly on a busy machine.
constexpr auto kStartLimit = 20s;
constexpr auto kEndLimit = 10s;

// Longer soak runs by hand: VOROZIVER_SOAK=N multiplies the counts.
inline int SoakFactor()
{
    const char* soak = std::getenv("VOROZIVER_SOAK");
    const int factor = soak ? std::atoi(soak) : 1;
    return factor > 0 ? factor : 1;
}

class Simulator {
public:
    explicit Simulator(std::vector<std::string> arguments = {})
    {
        // The test pattern: the ledger's records are regenerated from it (Ledger.h), and it
        // sends every case the service must merge, a minute of running per record.
        arguments.insert(arguments.begin(), {"--address", "127.0.0.1", "--port", "0", "--values", "pattern"});
        ChildOptions options;
        options.arguments = arguments;
        options.pipeInput = true;
        options.pipeOutput = true;
        m_process.emplace(SIMULATOR_BINARY, options);
        const auto line = m_process->ReadLine(kStartLimit);
        const std::string prefix = "listening 127.0.0.1:";
        if (line && line->rfind(prefix, 0) == 0)
            m_port = std::stoi(line->substr(prefix.size()));
    }
    ~Simulator()
    {
        if (m_process->IsRunning() && m_process->WriteLine("quit"))
            m_process->WaitForEnd(kEndLimit);
    }

    int Port() const { return m_port; }
    ChildProcess& Process() { return *m_process; }

    // One command on its standard input; its one-line answer.
    std::string Command(const std::string& line)
    {
        if (!m_process->WriteLine(line))
            return "error: the simulator is gone";
        return m_process->ReadLine(60s).value_or("error: no answer");
    }
    Ledger ReadLedger() { return Ledger::Parse(Command("ledger")); }

private:
    std::optional<ChildProcess> m_process;
    int m_port = 0;
};

// The settings of one test's service: all fifteen values unless a test removes some.
struct ServiceSettings {
    long firstUpdateSeconds = 0;
    long observeSeconds = 0;
    long updateSeconds = 0;
    long loopDelayMs = 20;
    long state = 1;
    // Where no controller is wanted: a port below 1024 that nothing on this machine's loopback
    // serves, so every connect is refused at once (0 is no port and refuses the start).
    int port = 1;
    std::string host = "127.0.0.1";
    std::string installationDir; // empty: no version key
    std::string extraLines;

    std::string Text(const std::string& dataDir) const
    {
        using testsupport::WithDword;
        std::string lines = testsupport::CompleteSettings(dataDir, host);
        lines = WithDword(lines, "DBFirstUpdateTime", static_cast<std::uint32_t>(firstUpdateSeconds));
        lines = WithDword(lines, "DBObserveTime", static_cast<std::uint32_t>(observeSeconds));
        lines = WithDword(lines, "DBUpdateTime", static_cast<std::uint32_t>(updateSeconds));
        lines = WithDword(lines, "LoopDelayTime", static_cast<std::uint32_t>(loopDelayMs));
        lines = WithDword(lines, "DURstate", static_cast<std::uint32_t>(state));
        lines = WithDword(lines, "TCPport", static_cast<std::uint32_t>(port));
        std::string text = testsupport::SettingsKey(lines + extraLines);
        if (!installationDir.empty())
            text += std::string("\n") + testsupport::kVersionSection + "\"InstallationDir\"=" +
                    testsupport::Quoted(installationDir) + "\n";
        return text;
    }
};

using testsupport::FakeClock;
using testsupport::FakeTimeLibrary;
using testsupport::ServiceFiles;

// The settings file of files, naming their data folder.
inline void WriteSettings(const ServiceFiles& files, const ServiceSettings& settings)
{
    testsupport::WriteFile(files.registry, settings.Text(files.data));
}

using testsupport::AsAccount;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;

// SIGTERM, then the clean end the program promises.
inline void StopCleanly(ServiceProcess& service, const char* what = "service")
{
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    ASSERT_TRUE(end.has_value()) << what << ": still running after SIGTERM";
    EXPECT_TRUE(end->exited) << what << ": ended by signal " << -end->status;
    EXPECT_EQ(end->status, 0) << what;
}

using testsupport::WaitUntil;

// Runs command as another account (its user and group, by name or number, and no other
// groups), as only root may: the web server's account of a real machine. Its exit status;
// -1 when it did not end by itself within the bound.
inline int RunAsAccount(const std::string& account, std::vector<std::string> command)
{
    command.insert(command.begin(), {"--reuid=" + account, "--regid=" + account, "--clear-groups", "--"});
    ChildOptions options;
    options.arguments = command;
    ChildProcess process("/usr/bin/setpriv", options);
    const auto end = process.WaitForEnd(kEndLimit);
    return end && end->exited ? end->status : -1;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

struct Inspection {
    int status = -1; // the inspector's exit status
    std::string json;
};

inline Inspection Inspect(const std::string& path)
{
    ChildOptions options;
    options.arguments = {path};
    options.pipeOutput = true;
    ChildProcess inspector(INSPECTOR_BINARY, options);
    Inspection result;
    result.json = inspector.ReadAll(kEndLimit);
    const auto end = inspector.WaitForEnd(kEndLimit);
    result.status = end && end->exited ? end->status : -1;
    return result;
}

// The member `name` of a JSON object text: its value, an object with balanced braces.
inline std::string JsonMember(const std::string& json, const std::string& name)
{
    const std::size_t key = json.find("\"" + name + "\": {");
    if (key == std::string::npos)
        return "";
    const std::size_t open = json.find('{', key);
    int depth = 0;
    for (std::size_t i = open; i < json.size(); ++i) {
        depth += json[i] == '{' ? 1 : json[i] == '}' ? -1 : 0;
        if (depth == 0)
            return json.substr(open, i - open + 1);
    }
    return "";
}

inline std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

} // namespace e2e
