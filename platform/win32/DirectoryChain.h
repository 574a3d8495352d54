#pragma once
// The directories above a file on Windows, held while a file operation runs. Whoever may
// write in a directory can put a junction in place of a directory below it (unlike a symbolic
// link, a junction takes no privilege) and lead the service's writes into any directory.
// Win32 offers no calls relative to an open directory, so the way is held instead: each
// directory from the root down is opened itself, not what a reparse point there leads to,
// without delete sharing, so that none of them can be renamed, removed or replaced until the
// operation is done; and a reparse point on the way is passed only when the system, the
// administrators or this account made it, the owners that the own files' rule trusts.

#include <string>
#include <vector>
#include <windows.h>

namespace platform::win32 {

class DirectoryChain {
public:
    enum class Status {
        Held,
        Missing, // a directory on the way does not exist
        Refused, // a reparse point of another account on the way
        Failed,  // a directory on the way cannot be opened now (no access, a sharing conflict)
    };

    // Opens and holds the directories that hold path, from the top down, until destroyed.
    explicit DirectoryChain(const std::string& path);
    ~DirectoryChain();
    DirectoryChain(const DirectoryChain&) = delete;
    DirectoryChain& operator=(const DirectoryChain&) = delete;

    Status Result() const { return m_status; }
    bool IsHeld() const { return m_status == Status::Held; }

private:
    Status Hold(const std::string& directory);

    std::vector<HANDLE> m_held;
    Status m_status = Status::Held;
};

} // namespace platform::win32
