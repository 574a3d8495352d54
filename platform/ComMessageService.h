#pragma once
// The message service on a machine without the controller installation: a stand-in that
// the program registers at start, and the registration of any other implementation (tests
// register a recording double). The program calls RegisterStandInMessageService once at start,
// before it connects; on Windows, where the installation registers the real service, that
// call does nothing.

#include "platform/Com.h"
#include "platform/ComOvcLib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The class the stand-in and test doubles are registered as.
inline constexpr CLSID CLSID_StandInServiceFactory = {0xF7DFE940, 0x3B15, 0x47C0, {0xBC, 0xEB, 0x85, 0xC3, 0x7D, 0x6A, 0xB6, 0xB8}};

// Registers the stand-in under the service's ProgID. It writes every posted message to
// syslog (facility daemon) and, when the environment variable VOROZIVER_MESSAGE_LOG names
// a file, appends it to that file as one line:
//   time=2006-07-15T10:00:00 key="NextMaintenance" text="July 15, 2006 (Gear oil)"
// (time stamp as posted, in local time; one text="..." per parameter text; a quote, a
// backslash and control characters inside the quotes are escaped as \" \\ \xNN).
void RegisterStandInMessageService();

// Registers factory under the service's ProgID in place of whatever was there.
HRESULT RegisterMessageService(IClassFactory* factory);

// A posted message in plain values, as a service implementation reads it.
struct PostedMessage {
    std::uint64_t timeStamp = 0; // FILETIME, 100 ns since 1601, local time
    std::int32_t field1 = 0;
    std::int32_t field2 = 0;
    std::int32_t field3 = 0;
    std::int32_t field4 = 0;
    std::string senderName;
    std::string senderModule;
    std::int16_t field5 = 0;
    std::string messageKey;
    VARTYPE textsType = VT_EMPTY;
    LONG textsLowerBound = 0;
    std::vector<std::string> texts;    // read only from a one-dimensional VT_BSTR array
    VARTYPE flagsType = VT_EMPTY;
    LONG flagsLowerBound = 0;
    std::vector<VARIANT_BOOL> flags;   // read only from a one-dimensional VT_BOOL array
};

PostedMessage DecodeTkMessage(const NVB_OvcLib::TKMessage& message);

// The message as the stand-in writes it, without the line end.
std::string FormatMessageLine(const PostedMessage& message);

} // namespace platform
