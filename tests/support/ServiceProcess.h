#pragma once
// The real voroziver program as a child process, pointed at the settings file, lock file and
// message log of one ServiceFiles; on request with more variables, words on its command line,
// a file for its output, a sped-up fake clock, or run under another program such as setpriv.
// Both the program's own suite and the end-to-end tests start it through this one launcher.
// The destructor ends the process if the test did not.

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ServiceFiles.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace testsupport {

using ProcessEnd = ChildEnd;

struct ServiceOptions {
    std::vector<std::string> environment = {}; // NAME=value, after the variables of the files
    std::vector<std::string> arguments = {}; // the words after the program's name
    std::string outputFile = {}; // standard output and error; empty: shared with the test
    std::optional<FakeClock> clock = {};
    // A command line the service is run under, its program first and ending where the
    // service's own command line begins (AsAccount); empty: the service is started itself.
    std::vector<std::string> runUnder = {};
};

// The words that run a program as account (its user and group, by name or number, and no
// other groups), with more of setpriv's options; only root may.
inline std::vector<std::string> AsAccount(const std::string& account, const std::vector<std::string>& more = {})
{
    std::vector<std::string> words{"/usr/bin/setpriv", "--reuid=" + account, "--regid=" + account,
                                   "--clear-groups"};
    words.insert(words.end(), more.begin(), more.end());
    words.push_back("--");
    return words;
}

class ServiceProcess : public ChildProcess {
public:
    explicit ServiceProcess(const ServiceFiles& files, const ServiceOptions& options = {})
        : ChildProcess(options.runUnder.empty() ? VOROZIVER_BINARY : options.runUnder.front(),
                       ChildOptionsFor(files, options))
    {
    }

private:
    static ChildOptions ChildOptionsFor(const ServiceFiles& files, const ServiceOptions& options)
    {
        ChildOptions child;
        if (!options.runUnder.empty()) {
            child.arguments.assign(options.runUnder.begin() + 1, options.runUnder.end());
            child.arguments.push_back(VOROZIVER_BINARY);
        }
        child.arguments.insert(child.arguments.end(), options.arguments.begin(), options.arguments.end());
        child.environment = files.Environment();
        child.environment.push_back("VOROZIVER_MESSAGE_LOG=" + files.messageLog);
        child.environment.insert(child.environment.end(), options.environment.begin(), options.environment.end());
        if (options.clock)
            AddFakeClock(child.environment, *options.clock);
        child.outputFile = options.outputFile;
        return child;
    }
};

// The process holding an flock on path, from /proc/locks, without touching the lock.
inline pid_t LockHolder(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        fields >> number >> kind;
        if (kind == "->")
            continue; // a waiter
        fields >> mode >> access >> pid >> device;
        if (kind != "FLOCK")
            continue;
        const std::size_t colon = device.rfind(':');
        if (colon != std::string::npos && std::stoull(device.substr(colon + 1)) == info.st_ino)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

// Waits until process pid holds the lock, that is, until it is past its start-up check.
inline bool WaitForLock(const std::string& path, pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (LockHolder(path) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace testsupport
