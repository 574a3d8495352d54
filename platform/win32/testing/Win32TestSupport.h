#pragma once
// What the Windows tests need to see or do beyond the seam: file attributes, a reader that
// holds a file open as the web front end does, messages posted to a window from outside,
// programs started as processes, and a settings key removed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

bool IsFileHidden(const std::string& path);

// Gives the file to another account the one way Wine knows: the host's chown hands it to the
// host's unprivileged account 65534, which Wine shows as the anonymous logon. False where no
// host program can be run (Windows itself, or a host without root), or when the file did not
// change hands within a few seconds.
bool GiveFileAwayOnWineHost(const std::string& path);

// Makes a host's symbolic link in directory, named link, leading to target (a directory
// beside it, named relative to it), and gives both to the host's account 65534, as another
// account would plant a link to a directory of its own. Wine shows such a link as a reparse
// point, and as its owner the owner of what it leads to. False where no host program can be
// run, or when the link did not show so within a few seconds.
bool PlantForeignLinkOnWineHost(const std::string& directory, const std::string& link, const std::string& target);
// Removes such a link itself. Wine takes a host's link to a directory for the directory, so
// that removing the folder that holds it would empty the directory it leads to as well.
bool RemoveLinkOnWineHost(const std::string& path);

// Removes a settings key below HKEY_LOCAL_MACHINE with all its values and subkeys, so that
// a test starts from a key it wrote itself. True when the key is gone (or never was).
bool DeleteStoreKey(const std::string& keyPath);

// A reader that keeps the file open for reading until it goes, with write sharing and,
// when shareDelete, delete sharing. IsOpen is false when the open was refused.
class HeldReader {
public:
    HeldReader(const std::string& path, bool shareWrite, bool shareDelete);
    ~HeldReader();
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;
    bool IsOpen() const;
    // Reads the file from its start through the held handle.
    std::string ReadAll() const;

private:
    void* m_handle;
};

// The power broadcast and its events, as the system sends them to every top-level window:
// Wine sends none when the host sleeps, so the tests post them.
constexpr unsigned kMsgPowerBroadcast = 0x0218;            // WM_POWERBROADCAST
constexpr std::uintptr_t kPowerEventSuspend = 4;           // PBT_APMSUSPEND
constexpr std::uintptr_t kPowerEventResumeSuspend = 7;     // PBT_APMRESUMESUSPEND, after a user's input
constexpr std::uintptr_t kPowerEventResumeAutomatic = 18;  // PBT_APMRESUMEAUTOMATIC, an unattended wake
constexpr std::uintptr_t kPowerEventPowerStatusChange = 10; // PBT_APMPOWERSTATUSCHANGE, not a suspend or resume

// Posts message to the top-level window with that title; false when there is none.
bool PostToWindowTitled(const std::string& title, unsigned message, std::uintptr_t wParam);
// Whether the window with that title exists, and whether it is visible.
bool WindowExists(const std::string& title);
bool WindowVisible(const std::string& title);

// A program started by a test, ended (terminated) when the object goes if still running.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Each argument is quoted on the command line; none may hold a double quote.
    bool Start(const std::string& program, const std::vector<std::string>& arguments = {});
    // Whether the program has not ended yet.
    bool IsRunning() const;
    // True with the exit code once the program has ended within the time.
    bool WaitForExit(int timeoutMilliseconds, unsigned& exitCode);
    unsigned Id() const { return m_id; }

private:
    void* m_process = nullptr;
    unsigned m_id = 0;
};

// Whether the process has a console attached. Leaves the calling process without one.
bool ProcessHasConsole(unsigned processId);

// The priority of each thread of the process (THREAD_PRIORITY_IDLE is -15, NORMAL 0), by
// thread id.
std::vector<std::pair<unsigned, int>> ThreadPriorities(unsigned processId);

// Waits up to timeoutMilliseconds for the window with that title to appear (or, with
// present false, to go).
bool WaitForWindow(const std::string& title, bool present, int timeoutMilliseconds);

} // namespace platform::testing
