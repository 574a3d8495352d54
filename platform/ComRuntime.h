#pragma once
// What the in-process COM runtime offers beyond the Windows calls: its class table, which
// stands in for the class registrations a Windows installation keeps in the registry. Its
// allocations ask the current environment first (Env::MayAllocateCom); the tests' switch
// that runs it out of memory is in platform/testing/ComAllocationFaults.h.

#include "platform/Com.h"

namespace platform {

// Makes progId resolve to clsid, and clsid create its objects through factory; the table
// keeps a reference to factory. A later registration of the same ProgID or CLSID replaces
// the earlier one. ProgIDs compare ignoring ASCII case, as registry keys do.
HRESULT RegisterComClass(LPCOLESTR progId, REFCLSID clsid, IClassFactory* factory);

// Forgets every registration, releasing the factories: plays a machine where no service
// is installed. Objects created earlier live on until their last reference goes.
void UnregisterAllComClasses();

} // namespace platform
