// The stand-in for the controller installation's message service: it accepts every message
// and writes it to syslog, and to the file named by VOROZIVER_MESSAGE_LOG when that is set.
#include "platform/ComMessageService.h"

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kSyncMessageService[] = "NVB_OvcLib.SyncMessage";
constexpr char kMessageLogVariable[] = "VOROZIVER_MESSAGE_LOG";
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kFileTimeEpochOffset = 11644473600; // 1601 to 1970, in seconds

// The elements of a one-dimensional array of elementType held by value, or null when the
// VARIANT holds anything else.
const void* ArrayElements(const VARIANT& value, VARTYPE elementType, LONG& lowerBound, ULONG& count)
{
    SAFEARRAY* array = value.parray;
    VARTYPE actual = VT_EMPTY;
    if (value.vt != (VT_ARRAY | elementType) || !array || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetVartype(array, &actual)) || actual != elementType)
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
    const time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) - kFileTimeEpochOffset);
    std::tm parts{};
    char text[64] = {};
    if (::gmtime_r(&seconds, &parts) == nullptr || ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0)
        return "?";
    return text;
}

bool AppendLine(const char* path, const std::string& line)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string record = line + '\n';
    std::size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && written == record.size();
}

class StandInSyncMessage final : public ComObject<NVB_OvcLib::ISyncMessage, ISupportErrorInfo> {
public:
    HRESULT Post(NVB_OvcLib::TKMessage* message, LONG* result) override
    {
        if (!message || !result)
            return E_POINTER;
        *result = 0;
        std::string line;
        try {
            line = FormatMessageLine(DecodeTkMessage(*message));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ::syslog(LOG_DAEMON | LOG_NOTICE, "%s", line.c_str());
        const char* path = std::getenv(kMessageLogVariable);
        if (path && *path && !AppendLine(path, line))
            return ReportError(E_FAIL, "the message log file cannot be appended to");
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_ISyncMessage ? S_OK : S_FALSE;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        if (riid == NVB_OvcLib::IID_ISyncMessage)
            return static_cast<NVB_OvcLib::ISyncMessage*>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }
};

class StandInServiceFactory final : public ComObject<NVB_OvcLib::IOvcServiceFactory, ISupportErrorInfo> {
public:
    HRESULT CreateService(BSTR serviceType, BSTR, IUnknown** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        if (BstrToAnsi(serviceType) != kSyncMessageService)
            return ReportError(E_INVALIDARG, "unknown service type");
        auto* created = new (std::nothrow) StandInSyncMessage;
        if (!created)
            return E_OUTOFMEMORY;
        *service = static_cast<NVB_OvcLib::ISyncMessage*>(created);
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_IOvcServiceFactory ? S_OK : S_FALSE;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        if (riid == NVB_OvcLib::IID_IOvcServiceFactory)
            return static_cast<NVB_OvcLib::IOvcServiceFactory*>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }
};

class StandInClassFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        auto* created = new (std::nothrow) StandInServiceFactory;
        if (!created)
            return E_OUTOFMEMORY;
        const HRESULT hr = created->QueryInterface(riid, ppvObject);
        created->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
};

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

HRESULT RegisterMessageService(IClassFactory* factory)
{
    return RegisterComClass(NVB_OvcLib::kServiceFactoryProgId, CLSID_StandInServiceFactory, factory);
}

void RegisterStandInMessageService()
{
    const auto factory = ComPtr<IClassFactory>::Adopt(new (std::nothrow) StandInClassFactory);
    if (factory)
        RegisterMessageService(factory.Get());
}

} // namespace platform
