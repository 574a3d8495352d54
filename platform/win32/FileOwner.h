#pragma once
// Who owns a file on Windows: the owner in its security descriptor, which is the account
// that made the file unless someone with the right to do so gave it away.

#include <windows.h>

namespace platform::win32 {

// True when the file open at handle (with READ_CONTROL) is owned by an account other than
// this process's user and the owner it gives new files, the local system account and the
// Administrators group (a file an administrator makes is often the group's). A descriptor
// that cannot be read, or that names no owner, gives no verdict and is no reason to refuse
// the service's own file.
bool IsOwnedByAnotherAccount(HANDLE handle);

} // namespace platform::win32
