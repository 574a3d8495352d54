#include "platform/InstanceLock.h"

#include <windows.h>

namespace platform {

InstanceLockResult AcquireInstanceLock(const std::string& name)
{
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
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
