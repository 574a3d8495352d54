#include "platform/InstanceLock.h"

#include <windows.h>

namespace platform {

InstanceLockResult AcquireInstanceLock(const std::string& name)
{
    // Owned by this thread from the start: between two instances starting at once, the
    // one that created the mutex holds it before the other can even open it.
    const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name.c_str());
    if (mutex == nullptr)
        // A different kind of object of that name also means someone else has it.
        return ::GetLastError() == ERROR_INVALID_HANDLE ? InstanceLockResult::HeldElsewhere
                                                        : InstanceLockResult::Unavailable;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return InstanceLockResult::HeldElsewhere;
    }
    return InstanceLockResult::Acquired; // the handle stays open: the mutex lives as long as the process
}

} // namespace platform
