// The same on every platform: COM for the calling thread, then the stand-in, whose
// registration does nothing where the installation registers the real service.
#include "platform/MessageServiceRuntime.h"

#include "platform/Com.h"
#include "platform/ComMessageService.h"

namespace platform {

bool StartMessageServiceRuntime()
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    RegisterStandInMessageService();
    return true;
}

} // namespace platform
