// The message service on Windows: the controller installation registers the real one, so the
// program registers no stand-in; tests register their double with the system's COM runtime.
#include "platform/ComMessageService.h"

namespace platform {
namespace {

constexpr char kProgIdClassKey[] = "Software\\Classes\\Relay.OvcServiceFactory.1\\CLSID";
constexpr char kStandInClassId[] = "{F7DFE940-3B15-47C0-BCEB-85C37D6AB6B8}";

bool WriteProgId(HKEY root)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(root, kProgIdClassKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kStandInClassId),
                                         sizeof kStandInClassId);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool ProgIdResolves()
{
    CLSID clsid{};
    return SUCCEEDED(::CLSIDFromProgID(NVB_OvcLib::kServiceFactoryProgId, &clsid)) &&
           IsEqualGUID(clsid, CLSID_StandInServiceFactory);
}

// CLSIDFromProgID finds the class through the registry's class registrations: the current
// user's where the system reads them, else the machine's.
bool RegisterProgId()
{
    if (ProgIdResolves())
        return true;
    if (WriteProgId(HKEY_CURRENT_USER) && ProgIdResolves())
        return true;
    return WriteProgId(HKEY_LOCAL_MACHINE) && ProgIdResolves();
}

} // namespace

// The factory serves this process's calls until the process ends; a later registration
// takes its place.
HRESULT RegisterMessageService(IClassFactory* factory)
{
    static DWORD cookie = 0;
    if (!factory)
        return E_INVALIDARG;
    if (cookie != 0) {
        ::CoRevokeClassObject(cookie);
        cookie = 0;
    }
    if (!RegisterProgId())
        return E_FAIL;
    return ::CoRegisterClassObject(CLSID_StandInServiceFactory, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie);
}

void RegisterStandInMessageService() {}

} // namespace platform
