// A message service for tests: an in-process COM server that the test prefix registers under
// the service's ProgID. It appends every posted message, read from the structure by byte
// offset as the service reads it, to the file named by the registry value
// HKEY_LOCAL_MACHINE\Software\VORoziverTests\MessageService "Log", one line each:
//   time=2006-07-15T12:00:00 fields=0,1,0,0,0 sender="DUR" module="DUR"
//   key="NextMaintenance" texts=8192|8:0:"July 15, 2006 (Gear oil)" flags=8192|11:0:0
#include "platform/ComMessageService.h"
#include "platform/ComObject.h"
#include "platform/ComOvcLib.h"
#include "platform/ComPtr.h"
#include "platform/SettingsStore.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace {

// Number of live objects of this module. Each Counted constructor adds one and each destructor
// removes one, and DllCanUnloadNow allows unloading only when the count is zero.
std::atomic<long> g_liveObjects{0};

// Registry subkey whose "Log" value names the log file. Post reads it again on every call, so the
// path may change between messages.
const char kSettingsKey[] = "Software\\VORoziverTests\\MessageService";

// Returns the empty string when the value cannot be read. Opening the log under that path then
// fails, and Post reports E_FAIL.
std::string LogPath()
{
    char path[1024] = {};
    // One byte less than the buffer is offered. If a value fills that size, the zero-initialised
    // last byte still ends the string.
    std::uint32_t size = sizeof path - 1;
    return platform::QueryStoreValue(kSettingsKey, "Log", path, size) ? std::string(path) : std::string();
}

// Reads a T from any byte offset with memcpy. This needs no alignment at that offset and avoids
// reading through a cast pointer.
template <class T>
T At(const unsigned char* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The message as the service sees it: by the offsets of its 32-bit layout where pointers
// are 32-bit, else by the structure's own offsets.
struct Offsets {
    // Byte offsets into the message for the members that sit after the four fixed LONG fields.
    std::size_t senderName, senderModule, field5, messageKey, texts, flags;
};
// Chosen at compile time. In both layouts the texts and flags entries give the start of a whole
// VARIANT, which DescribeMessage copies out.
constexpr Offsets kLayout = NVB_OvcLib::kPointersAre32Bit
    ? Offsets{24, 28, 32, 36, 40, 56}
    : Offsets{offsetof(NVB_OvcLib::TKMessage, senderName), offsetof(NVB_OvcLib::TKMessage, senderModule),
              offsetof(NVB_OvcLib::TKMessage, field5), offsetof(NVB_OvcLib::TKMessage, messageKey),
              offsetof(NVB_OvcLib::TKMessage, parameterTexts), offsetof(NVB_OvcLib::TKMessage, parameterFlags)};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Writes "arrayBit|elementType". It then adds ":none" unless the variant holds a one-dimensional
// SAFEARRAY. Otherwise it adds ":lowerBound" and one ":"-prefixed entry per index. For example, a
// VT_ARRAY|VT_BOOL array with bound 0 holding true and false gives 8192|11:0:-1:0.
std::string DescribeArray(const VARIANT& value, bool texts)
{
    std::string out = std::to_string(value.vt & VT_ARRAY) + "|" + std::to_string(value.vt & ~VT_ARRAY);
    SAFEARRAY* array = (value.vt & VT_ARRAY) ? value.parray : nullptr;
    if (!array || SafeArrayGetDim(array) != 1)
        return out + ":none";
    // These defaults make the loop run zero times if a bound query fails and leaves them
    // unchanged.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    out += ":" + std::to_string(lower);
    for (LONG i = lower; i <= upper; ++i) {
        if (texts) {
            // Starts as null, so a failed fetch converts a null BSTR. SafeArrayGetElement hands
            // out its own copy of a BSTR element, which is why it is freed after conversion.
            BSTR element = nullptr;
            SafeArrayGetElement(array, &i, &element);
            out += ":" + Quoted(platform::BstrToAnsi(element));
            SysFreeString(element);
        } else {
            // VARIANT_BOOL is printed as its number, so true appears as -1.
            VARIANT_BOOL flag = 0;
            SafeArrayGetElement(array, &i, &flag);
            out += ":" + std::to_string(flag);
        }
    }
    return out;
}

std::string DescribeMessage(const NVB_OvcLib::TKMessage* message)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(message);
    // The decoded message is used only to get the time stamp, which is the first space-separated
    // token of the formatted line.
    const platform::PostedMessage decoded = platform::DecodeTkMessage(*message);
    // The time stamp's text comes from the same formatting as the Linux stand-in's.
    const std::string line = platform::FormatMessageLine(decoded);
    // If the line has no space, find returns npos and substr keeps the whole line.
    const std::string time = line.substr(0, line.find(' '));
    VARIANT texts;
    VARIANT flags;
    // Byte copies that take no ownership. Nothing here clears them, so the arrays still belong to
    // the caller's message.
    std::memcpy(&texts, bytes + kLayout.texts, sizeof texts);
    std::memcpy(&flags, bytes + kLayout.flags, sizeof flags);
    // The four LONGs at offsets 8 to 20 are written the same in both layouts. Only the later
    // members use kLayout.
    return time + " fields=" + std::to_string(At<LONG>(bytes, 8)) + "," +
           std::to_string(At<LONG>(bytes, 12)) + "," + std::to_string(At<LONG>(bytes, 16)) + "," +
           std::to_string(At<LONG>(bytes, 20)) + "," + std::to_string(At<SHORT>(bytes, kLayout.field5)) +
           " sender=" + Quoted(platform::BstrToAnsi(At<BSTR>(bytes, kLayout.senderName))) +
           " module=" + Quoted(platform::BstrToAnsi(At<BSTR>(bytes, kLayout.senderModule))) +
           " key=" + Quoted(platform::BstrToAnsi(At<BSTR>(bytes, kLayout.messageKey))) +
           " texts=" + DescribeArray(texts, true) + " flags=" + DescribeArray(flags, false);
}

// Ties the lifetime of each COM object in this file to g_liveObjects. The protected constructor
// lets only derived classes be created.
template <class Primary>
class Counted : public platform::ComObject<Primary> {
protected:
    Counted() { ++g_liveObjects; }
    ~Counted() override { --g_liveObjects; }
};

class SyncMessage final : public Counted<NVB_OvcLib::ISyncMessage> {
public:
    // After the null checks, *result is always set to 0. The log is opened in append mode on each
    // call and closed when the stream leaves scope. The return value shows whether the stream
    // stayed good through the write.
    HRESULT STDMETHODCALLTYPE Post(NVB_OvcLib::TKMessage* message, LONG* result) override
    {
        if (!message || !result)
            return E_POINTER;
        *result = 0;
        std::ofstream log(LogPath(), std::ios::app | std::ios::binary);
        log << DescribeMessage(message) << '\n';
        return log ? S_OK : E_FAIL;
    }

private:
    // Recognises only IID_ISyncMessage here and returns null for any other IID.
    void* FindInterface(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_ISyncMessage ? static_cast<NVB_OvcLib::ISyncMessage*>(this) : nullptr;
    }
};

class ServiceFactory final : public Counted<NVB_OvcLib::IOvcServiceFactory> {
public:
    // The second BSTR is ignored. *service is cleared first, so it is null on every failure. The
    // type is compared after ANSI conversion, exactly and case-sensitively.
    HRESULT STDMETHODCALLTYPE CreateService(BSTR serviceType, BSTR, IUnknown** service) override
    {
        if (!service)
            return E_POINTER;
        *service = nullptr;
        if (platform::BstrToAnsi(serviceType) != "NVB_OvcLib.SyncMessage")
            return E_INVALIDARG;
        *service = static_cast<NVB_OvcLib::ISyncMessage*>(new (std::nothrow) SyncMessage);
        return *service ? S_OK : E_OUTOFMEMORY;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_IOvcServiceFactory ? static_cast<NVB_OvcLib::IOvcServiceFactory*>(this) : nullptr;
    }
};

class ClassFactory final : public Counted<IClassFactory> {
public:
    // Aggregation is refused. The new ServiceFactory is held by a ComPtr for the duration of the
    // call. The caller's pointer comes only from QueryInterface with the requested riid.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const auto created = platform::ComPtr<NVB_OvcLib::IOvcServiceFactory>::Adopt(new (std::nothrow) ServiceFactory);
        return created ? created->QueryInterface(riid, object) : E_OUTOFMEMORY;
    }
    // Does nothing. Whether the module can unload depends only on g_liveObjects.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
};

} // namespace

// Accepts only platform::CLSID_StandInServiceFactory. It follows the same pattern as
// CreateInstance: clear the out pointer, create with nothrow new, then hand out the object through
// QueryInterface.
extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, platform::CLSID_StandInServiceFactory))
        return CLASS_E_CLASSNOTAVAILABLE;
    const auto factory = platform::ComPtr<IClassFactory>::Adopt(new (std::nothrow) ClassFactory);
    return factory ? factory->QueryInterface(riid, object) : E_OUTOFMEMORY;
}

// The count includes class factories, so a factory that a client still holds keeps the module
// loaded.
extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return g_liveObjects.load() == 0 ? S_OK : S_FALSE; }
