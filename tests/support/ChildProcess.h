#pragma once
// A program run as a child process, with its own environment and, on request, pipes to its
// standard input and from its standard output or a file for its output. The destructor kills
// a child the test left running, so that no test leaves a process behind.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

struct ChildEnd {
    bool exited = false; // returned from main or called exit, not ended by a signal
    int status = -1;     // exit status, or minus the signal number
    double cpuSeconds = 0; // user and system time the child used
};

struct ChildOptions {
    std::vector<std::string> arguments;   // without the program
    std::vector<std::string> environment; // NAME=value, added to (or replacing) the inherited ones
    bool pipeInput = false;
    bool pipeOutput = false;
    std::string outputFile; // standard output and error into this file; empty: shared with this process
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

class ChildProcess {
public:
    ChildProcess(const std::string& program, const ChildOptions& options)
    {
        std::vector<std::string> variables = Environment(options.environment);
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        int input[2] = {-1, -1}, output[2] = {-1, -1};
        if (options.pipeInput && ::pipe2(input, O_CLOEXEC) == 0)
            ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        if (options.pipeOutput && ::pipe2(output, O_CLOEXEC) == 0)
            ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (!options.outputFile.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }

        const SpawnAttributes attributes;
        if (::posix_spawn(&m_pid, program.c_str(), &actions, attributes.Get(), argv.data(), envp.data()) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);

        CloseIfOpen(input[0]);
        CloseIfOpen(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~ChildProcess()
    {
        CloseIfOpen(m_input);
        if (m_pid > 0 && !m_end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        CloseIfOpen(m_output);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const
    {
        if (m_pid > 0 && !m_end)
            ::kill(m_pid, signal);
    }

    // The end of the process, if it comes within the time given.
    std::optional<ChildEnd> WaitForEnd(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!m_end && m_pid > 0) {
            int status = 0;
            rusage usage{};
            const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
            if (done == m_pid) {
                ChildEnd end;
                end.exited = WIFEXITED(status);
                end.status = end.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
                end.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                m_end = end;
                break;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return m_end;
    }
    bool IsRunning() { return m_pid > 0 && !WaitForEnd(std::chrono::milliseconds(0)); }

    // kill -9 and reap.
    ChildEnd Kill()
    {
        Signal(SIGKILL);
        auto end = WaitForEnd(std::chrono::seconds(30));
        return end ? *end : ChildEnd{};
    }

    bool WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(m_input, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line of the child's standard output, without its newline; nothing when the
    // output ends or no whole line comes within the time given.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t newline = m_buffered.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffered.substr(0, newline);
                m_buffered.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_output < 0)
                return std::nullopt;
            pollfd entry{m_output, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            m_buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Everything the child writes to its standard output until it closes it.
    std::string ReadAll(std::chrono::milliseconds limit)
    {
        std::string all;
        while (auto line = ReadLine(limit))
            all += *line + "\n";
        all += m_buffered;
        m_buffered.clear();
        return all;
    }

private:
    static void CloseIfOpen(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // The inherited environment without this system's own variables (each test names its
    // own files), plus the ones given.
    static std::vector<std::string> Environment(const std::vector<std::string>& added)
    {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("VOROZIVER_", 0) == 0)
                continue;
            bool replaced = false;
            for (const std::string& a : added)
                replaced = replaced || entry.substr(0, entry.find('=') + 1) == a.substr(0, a.find('=') + 1);
            if (!replaced)
                variables.push_back(entry);
        }
        variables.insert(variables.end(), added.begin(), added.end());
        return variables;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffered;
    std::optional<ChildEnd> m_end;
};

} // namespace testsupport
