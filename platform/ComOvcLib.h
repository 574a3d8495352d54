#pragma once
// The declarations of the controller installation's message service that its type library
// fixes: the structure of a message and the two interfaces a client calls. The service
// copies whatever it keeps of a message before the posting call returns.

#include "platform/Com.h"

#include <cstddef>

namespace NVB_OvcLib {

inline constexpr LPCOLESTR kServiceFactoryProgId = OLESTR("Relay.OvcServiceFactory.1");

inline constexpr IID IID_IOvcServiceFactory = {0xA412F14E, 0x1222, 0x4DBC, {0xA2, 0x35, 0x9C, 0xEC, 0x75, 0x42, 0x69, 0x19}};
inline constexpr IID IID_ISyncMessage = {0x30FBBED3, 0x9C54, 0x4B03, {0x88, 0xAE, 0x12, 0xBA, 0xA7, 0x93, 0x80, 0x59}};

// The meaning of the numbered fields and of the two sender texts is the service's.
struct TKMessage {
    FILETIME timeStamp;       // local time, not UTC
    LONG field1;
    LONG field2;
    LONG field3;
    LONG field4;
    BSTR senderName;
    BSTR senderModule;
    SHORT field5;
    BSTR messageKey;
    VARIANT parameterTexts;   // VT_ARRAY | VT_BSTR, one dimension, lower bound 0
    VARIANT parameterFlags;   // VT_ARRAY | VT_BOOL, one flag per text
};

// The service reads the structure by offset; where pointers are 32-bit its layout is fixed.
constexpr bool kPointersAre32Bit = sizeof(void*) == 4;
static_assert(!kPointersAre32Bit || (sizeof(TKMessage) == 72 && alignof(TKMessage) == 8));
static_assert(!kPointersAre32Bit || (offsetof(TKMessage, field1) == 8 && offsetof(TKMessage, field4) == 20));
static_assert(!kPointersAre32Bit || (offsetof(TKMessage, senderName) == 24 && offsetof(TKMessage, senderModule) == 28));
static_assert(!kPointersAre32Bit || (offsetof(TKMessage, field5) == 32 && offsetof(TKMessage, messageKey) == 36));
static_assert(!kPointersAre32Bit || (offsetof(TKMessage, parameterTexts) == 40 && offsetof(TKMessage, parameterFlags) == 56));

struct IOvcServiceFactory : IUnknown {
    // Creates the service object of serviceType for the client clientName.
    virtual HRESULT STDMETHODCALLTYPE CreateService(BSTR serviceType, BSTR clientName, IUnknown** service) = 0;
};

struct ISyncMessage : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Post(TKMessage* message, LONG* result) = 0;
};

} // namespace NVB_OvcLib
