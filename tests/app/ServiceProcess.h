#pragma once
// The real voroziver program as a child process with its own settings file, lock file and
// data directory. The destructor ends the process if the test did not.

#include "support/ChildProcess.h"
#include "support/ServiceFiles.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using ProcessEnd = ChildEnd;

// The service with the settings file and lock file of files; arguments are the words after
// the program's name, output a file for its standard output and error (empty: shared).
class ServiceProcess : public ChildProcess {
public:
    explicit ServiceProcess(const ServiceFiles& files, const std::vector<std::string>& extraEnvironment = {},
                            std::vector<std::string> arguments = {}, const std::string& output = {})
        : ChildProcess(VOROZIVER_BINARY, Options(files, extraEnvironment, std::move(arguments), output))
    {
    }

private:
    static ChildOptions Options(const ServiceFiles& files, const std::vector<std::string>& extraEnvironment,
                                std::vector<std::string> arguments, const std::string& output)
    {
        ChildOptions options;
        options.arguments = std::move(arguments);
        options.environment = files.Environment();
        options.environment.insert(options.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        options.outputFile = output;
        return options;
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
