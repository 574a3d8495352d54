/*
 * Test helpers for the Windows build: they read file attributes and owners, post messages to
 * windows and watch them, start and inspect processes, and delete a registry key. Under Wine, they
 * also run host programs through the Z: drive to change owners and links. The Wine helpers follow
 * one pattern: RunOnWineHost starts a host program and waits at most five seconds for it, then
 * WaitFor polls a check, often OwnedByThisUser, until the change shows. HeldReader and
 * ChildProcess each own one handle and close it when destroyed; ChildProcess also terminates a
 * program that is still running.
 */
#include "platform/win32/testing/Win32TestSupport.h"

#include <windows.h>
#include <aclapi.h>
#include <tlhelp32.h>

namespace platform::testing {

bool IsFileHidden(const std::string& path)
{
    // INVALID_FILE_ATTRIBUTES, for a missing or unreadable path, counts as not hidden.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

namespace {

// Whether the file's owner is the process's user, as the file system says now.
bool OwnedByThisUser(const std::string& path)
{
    // Any failure to learn either owner answers true, so a WaitFor on !OwnedByThisUser keeps
    // polling until it times out rather than reporting a change it never saw.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return true;
    // TokenUser data, a TOKEN_USER followed by the SID it points to, must fit in 256 bytes; a
    // larger result makes the call fail, and the owner then counts as unknown.
    unsigned char user[256];
    DWORD size = 0;
    const bool known = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) != FALSE;
    ::CloseHandle(token);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!known
        || ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &descriptor)
            != ERROR_SUCCESS)
        return true;
    // owner points into descriptor, so the comparison has to come before LocalFree releases it.
    const bool ours = owner != nullptr && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    ::LocalFree(descriptor);
    return ours;
}

} // namespace

namespace {

// Runs a host program as Wine starts one, as it is, in directory (which Wine hands on as the
// host's path). Wine does not report a host program's end reliably: the caller waits for what
// the program does.
bool RunOnWineHost(const std::string& program, const std::string& arguments, const std::string& directory)
{
    // Program and arguments are joined unquoted; the callers quote each file name themselves.
    std::string command = program + " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The attribute check gives false at once where the host program is not reachable through the
    // Z: drive, as on Windows itself.
    if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES
        || !::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                             &startup, &process))
        return false;
    ::WaitForSingleObject(process.hProcess, 5000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // True means only that the program was started, not that it succeeded; callers confirm the
    // effect with WaitFor.
    return true;
}

template <typename Done>
bool WaitFor(Done done)
{
    // 100 checks 50 ms apart give about five seconds; a check that holds at once returns without
    // sleeping.
    for (int wait = 0; wait < 100; ++wait) {
        if (done())
            return true;
        ::Sleep(50);
    }
    return false;
}

} // namespace

bool GiveFileAwayOnWineHost(const std::string& path)
{
    // Splits at the last backslash or slash: C:\t\a.txt runs chown on "a.txt" in C:\t, while a
    // bare a.txt runs in ".".
    const std::string::size_type separator = path.find_last_of("\\/");
    const std::string directory = separator == std::string::npos ? "." : path.substr(0, separator);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // 65534:65534 sets both user and group, but the wait checks only the owner as Wine's security
    // call reports it.
    return RunOnWineHost("Z:\\usr\\bin\\chown", "65534:65534 \"" + name + "\"", directory)
        && WaitFor([&] { return !OwnedByThisUser(path); });
}

bool PlantForeignLinkOnWineHost(const std::string& directory, const std::string& link, const std::string& target)
{
    const std::string path = directory + "\\" + link;
    // The link must show both as a reparse point and with an owner other than this user; either
    // alone does not end the wait.
    const auto isForeignLink = [&] {
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
            && !OwnedByThisUser(path);
    };
    // ln -s stores target as given, so it resolves relative to directory; chown -h changes the
    // link itself rather than what it leads to.
    return RunOnWineHost("Z:\\usr\\bin\\ln", "-s \"" + target + "\" \"" + link + "\"", directory)
        && RunOnWineHost("Z:\\usr\\bin\\chown", "-h 65534:65534 \"" + link + "\" \"" + target + "\"", directory)
        && WaitFor(isForeignLink);
}

bool RemoveLinkOnWineHost(const std::string& path)
{
    const std::string::size_type separator = path.find_last_of("\\/");
    const std::string directory = separator == std::string::npos ? "." : path.substr(0, separator);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // rm -f removes the link without following it; the wait ends once the path no longer resolves
    // at all.
    return RunOnWineHost("Z:\\usr\\bin\\rm", "-f \"" + name + "\"", directory)
        && WaitFor([&] { return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

bool DeleteStoreKey(const std::string& keyPath)
{
    // The tree call empties the key of values and subkeys but leaves the key itself.
    const LSTATUS emptied = ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    // A key that is already missing counts as deleted.
    if (emptied == ERROR_FILE_NOT_FOUND)
        return true;
    if (emptied != ERROR_SUCCESS)
        return false;
    // Deletes the now empty key itself; a key that vanished in between also counts as success.
    const LSTATUS deleted = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

HeldReader::HeldReader(const std::string& path, bool shareWrite, bool shareDelete)
{
    // Read sharing is always granted, so this handle never refuses other readers.
    const DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0) | (shareDelete ? FILE_SHARE_DELETE : 0);
    // OPEN_EXISTING: a missing file, or a sharing conflict with a handle already open, leaves
    // INVALID_HANDLE_VALUE, which IsOpen reports.
    m_handle = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HeldReader::~HeldReader()
{
    if (IsOpen())
        ::CloseHandle(m_handle);
}

bool HeldReader::IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

std::string HeldReader::ReadAll() const
{
    std::string contents;
    // Rewinds first, so every call returns the whole file from its start, whatever an earlier call
    // left behind.
    if (!IsOpen() || ::SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return contents;
    char buffer[4096];
    DWORD got = 0;
    // Reads 4 KB at a time until a read returns zero bytes at end of file or fails; on failure the
    // bytes read so far are returned.
    while (::ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        contents.append(buffer, got);
    return contents;
}

bool PostToWindowTitled(const std::string& title, unsigned message, std::uintptr_t wParam)
{
    // With no class given, FindWindowA matches top-level windows by title alone and takes the
    // first it finds.
    const HWND window = ::FindWindowA(nullptr, title.c_str());
    // PostMessageA queues the message without waiting, so true means queued, not handled; lParam
    // is always 0.
    return window != nullptr && ::PostMessageA(window, message, wParam, 0) != FALSE;
}

bool WindowExists(const std::string& title) { return ::FindWindowA(nullptr, title.c_str()) != nullptr; }

bool WindowVisible(const std::string& title)
{
    const HWND window = ::FindWindowA(nullptr, title.c_str());
    return window != nullptr && ::IsWindowVisible(window) != FALSE;
}

ChildProcess::~ChildProcess()
{
    if (!m_process)
        return;
    // A zero-time wait only polls, so a program that has already ended is closed without being
    // terminated.
    if (::WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(m_process, 1);
        ::WaitForSingleObject(m_process, 5000);
    }
    ::CloseHandle(m_process);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments)
{
    // The program and each argument are wrapped in double quotes and joined with spaces.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& argument : arguments)
        commandLine += " \"" + argument + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // program is also the application name, so it is not searched for on the path and must name
    // the executable itself.
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return false;
    ::CloseHandle(started.hThread);
    // Only the process handle is kept; the thread handle was closed at once.
    m_process = started.hProcess;
    m_id = started.dwProcessId;
    return true;
}

bool ProcessHasConsole(unsigned processId)
{
    // Attaching works only for a process without a console of its own.
    ::FreeConsole();
    // False also when the process does not exist or has no console to join.
    if (!::AttachConsole(processId))
        return false;
    ::FreeConsole();
    return true;
}

std::vector<std::pair<unsigned, int>> ThreadPriorities(unsigned processId)
{
    std::vector<std::pair<unsigned, int>> priorities;
    // The thread snapshot covers every process in the system, and the loop keeps only threads of
    // processId.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return priorities;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        const HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        // Threads that cannot be opened, or whose priority query fails, are left out, so the list
        // may be shorter than the thread count.
        if (!thread)
            continue;
        const int priority = ::GetThreadPriority(thread);
        if (priority != THREAD_PRIORITY_ERROR_RETURN)
            priorities.emplace_back(entry.th32ThreadID, priority);
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    return priorities;
}

bool ChildProcess::IsRunning() const
{
    // WAIT_TIMEOUT on a zero wait means the process has not ended; an object that was never
    // started is not running.
    return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(int timeoutMilliseconds, unsigned& exitCode)
{
    DWORD code = 0;
    // A negative timeout converts to a large DWORD; -1 becomes INFINITE.
    if (!m_process || ::WaitForSingleObject(m_process, static_cast<DWORD>(timeoutMilliseconds)) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(m_process, &code))
        return false;
    // exitCode is left untouched whenever false is returned.
    exitCode = code;
    return true;
}

bool WaitForWindow(const std::string& title, bool present, int timeoutMilliseconds)
{
    // The state is checked before the deadline, so a window already as wanted returns true even
    // with a zero timeout; otherwise it polls every 20 ms.
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMilliseconds);
    while (WindowExists(title) != present) {
        if (::GetTickCount64() >= deadline)
            return false;
        ::Sleep(20);
    }
    return true;
}

} // namespace platform::testing
