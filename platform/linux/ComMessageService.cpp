// The stand-in for the controller installation's message service: it accepts every message
// and writes it to syslog, and to the file named by VOROZIVER_MESSAGE_LOG when that is set.
#include "platform/ComMessageService.h"

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace platform {
namespace {

// The one service type CreateService accepts, compared with the requested type after BstrToAnsi.
// Any other name fails with E_INVALIDARG and error information.
constexpr char kSyncMessageService[] = "NVB_OvcLib.SyncMessage";
// Post reads this afresh for every message, so setting or clearing it applies from the next
// message. When it is unset or empty, messages go to syslog only.
constexpr char kMessageLogVariable[] = "VOROZIVER_MESSAGE_LOG";

// Opens the file anew for each line and closes it again, and O_APPEND puts every write at the
// current end. The loop resumes after partial writes and EINTR. False when the open fails, a write
// fails or writes nothing, or the close fails.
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
    // *result is 0 before anything can fail. Syslog is written before the file, so a failing log
    // file keeps the syslog record but makes Post return E_FAIL with error information. Running
    // out of memory while formatting returns before either is written.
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
        // Tells callers that error information accompanies failures of ISyncMessage calls only.
        return riid == NVB_OvcLib::IID_ISyncMessage ? S_OK : S_FALSE;
    }

private:
    // Each known IID is answered with this object cast to the matching base, so the caller gets
    // that interface's table; other IIDs get nullptr.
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
    // The second argument is ignored. Each call creates a new message service and hands it over as
    // its ISyncMessage interface.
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
        // When QueryInterface succeeds it takes a reference for the caller. The Release then drops
        // the creation reference, so a failed query leaves no object behind.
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

// Stores the factory in the runtime's class table under the service factory ProgID and CLSID,
// displacing any entry that has either.
HRESULT RegisterMessageService(IClassFactory* factory)
{
    return RegisterComClass(NVB_OvcLib::kServiceFactoryProgId, CLSID_StandInServiceFactory, factory);
}

void RegisterStandInMessageService()
{
    // Adopt takes the reference the new factory was created with, and registration adds its own,
    // so the table keeps the factory after this pointer goes. A failed allocation registers
    // nothing and reports nothing.
    const auto factory = ComPtr<IClassFactory>::Adopt(new (std::nothrow) StandInClassFactory);
    if (factory)
        RegisterMessageService(factory.Get());
}

} // namespace platform
