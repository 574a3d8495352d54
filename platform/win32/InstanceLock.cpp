#include "platform/InstanceLock.h"

#include <windows.h>

namespace platform {

InstanceLockOutcome AcquireInstanceLock(const std::string& name)
{
    const std::string what = "mutex " + name;
    // Owned by this thread from the start: between two instances starting at once, the
    // one that created the mutex holds it before the other can even open it.
    const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name.c_str());
    if (mutex == nullptr) {
        const DWORD error = ::GetLastError();
        // A different kind of object of that name also means someone else has it.
        if (error == ERROR_INVALID_HANDLE)
            return {InstanceLockResult::HeldElsewhere, what + ": held by another object of that name"};
        return {InstanceLockResult::Unavailable, what + ": system error " + std::to_string(error)};
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return {InstanceLockResult::HeldElsewhere, what + ": held by another instance"};
    }
    return {InstanceLockResult::Acquired, {}}; // the handle stays open: the mutex lives as long as the process
}

} // namespace platform
