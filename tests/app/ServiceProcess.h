#pragma once
// The real voroziver program as a child process with its own settings file, lock file and
// data directory. The destructor ends the process if the test did not.

#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

// Where one service instance keeps its things; several instances may share one.
struct ServiceFiles {
    TempDir dir;
    std::string registry = dir.File("registry.reg");
    std::string lock = dir.File("voroziver.lock");
    std::string data = dir.DirWithSlash();
};

// A child starts with every signal unblocked and at its default action, whatever this
// process holds (a test that runs a message loop here blocks the end signals).
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        ::posix_spawnattr_init(&m_attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_attributes, &all);
        ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

struct ProcessEnd {
    bool exited = false; // by returning from main or exit, not by a signal
    int status = -1;
    double cpuSeconds = 0;
};

class ServiceProcess {
public:
    // arguments: the words after the program's name; output: a file for its standard output
    // and error, or empty to share this process's.
    explicit ServiceProcess(const ServiceFiles& files, const std::vector<std::string>& extraEnvironment = {},
                            std::vector<std::string> arguments = {}, const std::string& output = {})
    {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("VOROZIVER_", 0) != 0)
                variables.push_back(entry);
        }
        variables.push_back("VOROZIVER_REGISTRY=" + files.registry);
        variables.push_back("VOROZIVER_LOCK=" + files.lock);
        variables.insert(variables.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        char program[] = VOROZIVER_BINARY;
        std::vector<char*> argv{program};
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        SpawnAttributes attributes;
        if (::posix_spawn(&m_pid, program, &actions, attributes.Get(), argv.data(), envp.data()) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ServiceProcess()
    {
        if (m_pid > 0 && !m_end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { ::kill(m_pid, signal); }

    // The end of the process, if it comes within the time given.
    std::optional<ProcessEnd> WaitForEnd(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_end) {
            int status = 0;
            rusage usage{};
            const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
            if (done == m_pid) {
                ProcessEnd end;
                end.exited = WIFEXITED(status);
                end.status = end.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
                end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                m_end = end;
                break;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_end;
    }

    bool IsRunning() { return !WaitForEnd(std::chrono::milliseconds(0)); }

private:
    pid_t m_pid = -1;
    std::optional<ProcessEnd> m_end;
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
