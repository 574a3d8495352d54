#pragma once
// The message service on a machine without the controller installation: a stand-in that
// the program registers at start, and the registration of any other implementation (tests
// register a recording double). The program registers the stand-in once at start, before it
// connects (StartMessageServiceRuntime); on Windows, where the installation registers the
// real service, that registration does nothing.

#include "platform/Com.h"
#include "platform/ComOvcLib.h"
#include "platform/PostedMessage.h"

namespace platform {

// The class the stand-in and test doubles are registered as.
inline constexpr CLSID CLSID_StandInServiceFactory = {0xF7DFE940, 0x3B15, 0x47C0, {0xBC, 0xEB, 0x85, 0xC3, 0x7D, 0x6A, 0xB6, 0xB8}};

// Registers the stand-in under the service's ProgID. It writes every posted message to
// syslog (facility daemon) and, when the environment variable VOROZIVER_MESSAGE_LOG names
// a file, appends it to that file, one line each (FormatMessageLine).
void RegisterStandInMessageService();

// Registers factory under the service's ProgID in place of whatever was there.
HRESULT RegisterMessageService(IClassFactory* factory);

// The message as a service implementation reads it.
PostedMessage DecodeTkMessage(const NVB_OvcLib::TKMessage& message);

} // namespace platform
