// The message service on Windows: the controller installation registers the real one, so the
// program registers no stand-in; tests register their double with the system's COM runtime.
#include "platform/ComMessageService.h"

#include <cstdio>

namespace platform {
namespace {

constexpr char kProgIdClassKey[] = "Software\\Classes\\Relay.OvcServiceFactory.1\\CLSID";
constexpr char kStandInClassId[] = "{F7DFE940-3B15-47C0-BCEB-85C37D6AB6B8}";

// The elements of a one-dimensional array of elementType held by value, or null when the
// VARIANT holds anything else.
const void* ArrayElements(const VARIANT& value, VARTYPE elementType, LONG& lowerBound, ULONG& count)
{
    SAFEARRAY* array = value.parray;
    VARTYPE actual = VT_EMPTY;
    if (value.vt != (VT_ARRAY | elementType) || !array || ::SafeArrayGetDim(array) != 1 ||
        FAILED(::SafeArrayGetVartype(array, &actual)) || actual != elementType)
        return nullptr;
    lowerBound = array->rgsabound[0].lLbound;
    count = array->rgsabound[0].cElements;
    return array->pvData;
}

void DecodeTexts(const VARIANT& value, PostedMessage& out)
{
    out.textsType = value.vt;
    ULONG count = 0;
    const auto* texts = static_cast<const BSTR*>(ArrayElements(value, VT_BSTR, out.textsLowerBound, count));
    for (ULONG i = 0; texts && i < count; ++i)
        out.texts.push_back(BstrToAnsi(texts[i]));
}

void DecodeFlags(const VARIANT& value, PostedMessage& out)
{
    out.flagsType = value.vt;
    ULONG count = 0;
    const auto* flags = static_cast<const VARIANT_BOOL*>(ArrayElements(value, VT_BOOL, out.flagsLowerBound, count));
    if (flags)
        out.flags.assign(flags, flags + count);
}

void AppendQuoted(std::string& line, const std::string& text)
{
    line += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '"';
}

std::string FormatFileTime(std::uint64_t fileTime)
{
    // The value already is local time, so it is broken down without a zone.
    FILETIME value{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
    SYSTEMTIME parts{};
    if (!::FileTimeToSystemTime(&value, &parts))
        return "?";
    char text[64] = {};
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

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

PostedMessage DecodeTkMessage(const NVB_OvcLib::TKMessage& message)
{
    PostedMessage out;
    out.timeStamp = (static_cast<std::uint64_t>(message.timeStamp.dwHighDateTime) << 32) | message.timeStamp.dwLowDateTime;
    out.field1 = message.field1;
    out.field2 = message.field2;
    out.field3 = message.field3;
    out.field4 = message.field4;
    out.senderName = BstrToAnsi(message.senderName);
    out.senderModule = BstrToAnsi(message.senderModule);
    out.field5 = message.field5;
    out.messageKey = BstrToAnsi(message.messageKey);
    DecodeTexts(message.parameterTexts, out);
    DecodeFlags(message.parameterFlags, out);
    return out;
}

std::string FormatMessageLine(const PostedMessage& message)
{
    std::string line = "time=" + FormatFileTime(message.timeStamp) + " key=";
    AppendQuoted(line, message.messageKey);
    for (const std::string& text : message.texts) {
        line += " text=";
        AppendQuoted(line, text);
    }
    return line;
}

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
