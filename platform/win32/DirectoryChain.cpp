#include "platform/win32/DirectoryChain.h"

#include "platform/win32/FileOwner.h"

#include <algorithm>

namespace platform::win32 {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// How much of path names its root, which is never a reparse point: "X:\", "\\server\share\",
// or nothing for a path below the working directory.
std::string::size_type RootLength(const std::string& path)
{
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]))
        return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::string::size_type at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            while (at < path.size() && !IsSeparator(path[at]))
                ++at;
            ++at; // past the separator after the server and after the share
        }
        return std::min(at, path.size());
    }
    return IsSeparator(path.front()) ? 1 : 0;
}

// As the handle opened at the entry says, or its name: Wine opens what a host's link leads to
// whatever the flags, and only the name's attributes show the link.
bool IsReparsePoint(DWORD handleAttributes, const std::string& directory)
{
    const DWORD named = ::GetFileAttributesA(directory.c_str());
    const DWORD attributes = handleAttributes | (named == INVALID_FILE_ATTRIBUTES ? 0 : named);
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DirectoryChain::Status FailureOf(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DirectoryChain::Status::Missing
                                                                           : DirectoryChain::Status::Failed;
}

} // namespace

DirectoryChain::DirectoryChain(const std::string& path)
{
    if (path.empty())
        return;
    // Each directory's path up to the separator before the next name; the last name is the
    // file's own.
    for (std::string::size_type at = RootLength(path); at < path.size(); ++at) {
        if (!IsSeparator(path[at]) || at == 0 || IsSeparator(path[at - 1]))
            continue;
        m_status = Hold(path.substr(0, at));
        if (m_status != Status::Held)
            return;
    }
}

DirectoryChain::~DirectoryChain()
{
    for (const HANDLE handle : m_held)
        ::CloseHandle(handle);
}

DirectoryChain::Status DirectoryChain::Hold(const std::string& directory)
{
    // Read-attributes and read-control conflict with no other open; the missing delete
    // sharing keeps every other process from renaming or removing the directory meanwhile.
    const HANDLE handle =
        ::CreateFileA(directory.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FailureOf(::GetLastError());
    m_held.push_back(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information))
        return Status::Failed;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Status::Missing;
    if (IsReparsePoint(information.dwFileAttributes, directory) && IsOwnedByAnotherAccount(handle))
        return Status::Refused;
    return Status::Held;
}

} // namespace platform::win32
