#include "messages/CMSVinterface.h"

#include "messages/CTkMessage.h"
#include "platform/Clock.h"

#include <memory>
#include <new>

namespace {

using NVB_OvcLib::IID_IOvcServiceFactory;
using NVB_OvcLib::IID_ISyncMessage;
using platform::ComPtr;

constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr char kSyncMessageService[] = "NVB_OvcLib.SyncMessage";
constexpr char kClientName[] = "DUR";
constexpr char kSenderName[] = "DUR";

struct BstrFree {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using ScopedBstr = std::unique_ptr<OLECHAR, BstrFree>;

struct MessageRelease {
    void operator()(CTkMessage* message) const { CTkMessage::ReleaseRef(message); }
};

// The failure hr of a call through source's interface iid, with the error information the
// interface declares it sets.
template <class Interface>
ComFailure DescribeFailure(HRESULT hr, const ComPtr<Interface>& source, REFIID iid)
{
    ComFailure failure{hr, {}};
    const auto support = source.template Query<ISupportErrorInfo>(IID_ISupportErrorInfo);
    if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return failure;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return failure;
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) {
        const ScopedBstr owned(description);
        failure.description = platform::BstrToAnsi(description);
    }
    return failure;
}

template <class PutElement>
bool ArrayToVariant(VARTYPE elementType, std::size_t count, VARIANT& destination, PutElement putElement)
{
    VariantInit(&destination);
    if (count > 0x7FFFFFFF)
        return false;
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
    SAFEARRAY* array = SafeArrayCreate(elementType, 1, &bound);
    if (!array)
        return false;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        if (FAILED(putElement(array, i))) {
            SafeArrayDestroy(array); // a half-filled array is not sent
            return false;
        }
    }
    destination.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    destination.parray = array;
    return true;
}

// The fixed part of every message; false when a string cannot be allocated.
bool FillHeader(NVB_OvcLib::TKMessage& message, const std::string& messageKey)
{
    const std::uint64_t now = platform::LocalFileTimeNow();
    message.timeStamp.dwLowDateTime = static_cast<DWORD>(now);
    message.timeStamp.dwHighDateTime = static_cast<DWORD>(now >> 32);
    message.field1 = 0;
    message.field2 = 1;
    message.field3 = 0;
    message.field4 = 0;
    message.senderName = platform::AnsiToBstr(kSenderName);
    message.senderModule = platform::AnsiToBstr(kSenderName);
    message.field5 = 0;
    message.messageKey = platform::AnsiToBstr(messageKey);
    return message.senderName && message.senderModule && message.messageKey;
}

} // namespace

CMSVinterface::CMSVinterface() { Connect(); }

CMSVinterface::~CMSVinterface()
{
    m_serviceFactory.Reset();
    m_serviceObject.Reset();
    m_syncMessage.Reset();
}

void CMSVinterface::Connect()
{
    CLSID clsid{};
    const HRESULT hr = CLSIDFromProgID(NVB_OvcLib::kServiceFactoryProgId, &clsid);
    if (FAILED(hr)) {
        m_lastFailure = {hr, {}};
        return;
    }
    m_serviceFactory = StartServiceFactory(clsid);
    m_serviceObject = CreateSyncMessageService();
    if (!m_serviceObject)
        return;
    m_syncMessage = m_serviceObject.Query<NVB_OvcLib::ISyncMessage>(IID_ISyncMessage);
    if (!m_syncMessage)
        m_lastFailure = {E_NOINTERFACE, {}};
    m_ready = static_cast<bool>(m_syncMessage);
}

ComPtr<NVB_OvcLib::IOvcServiceFactory> CMSVinterface::StartServiceFactory(REFCLSID clsid)
{
    ComPtr<IUnknown> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, kServerContexts, IID_IUnknown, object.PutVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(object.Get());
    if (FAILED(hr)) {
        m_lastFailure = {hr, {}};
        return {};
    }
    auto factory = object.Query<NVB_OvcLib::IOvcServiceFactory>(IID_IOvcServiceFactory);
    if (!factory)
        m_lastFailure = {E_NOINTERFACE, {}};
    return factory;
}

ComPtr<IUnknown> CMSVinterface::CreateSyncMessageService()
{
    if (!m_serviceFactory)
        return {}; // the failure that left it empty is already recorded
    const ScopedBstr serviceType(platform::AnsiToBstr(kSyncMessageService));
    const ScopedBstr clientName(platform::AnsiToBstr(kClientName));
    IUnknown* service = nullptr;
    HRESULT hr = E_OUTOFMEMORY;
    if (serviceType && clientName)
        hr = m_serviceFactory->CreateService(serviceType.get(), clientName.get(), &service);
    if (FAILED(hr)) {
        m_lastFailure = DescribeFailure(hr, m_serviceFactory, IID_IOvcServiceFactory);
        return {}; // a failing call hands over nothing, whatever it left in service
    }
    return ComPtr<IUnknown>::Adopt(service);
}

bool CMSVinterface::PostTkMessage(std::string messageKey, std::string detail, std::string text)
{
    if (!m_ready)
        return false;
    try {
        const std::unique_ptr<CTkMessage, MessageRelease> message(new (std::nothrow) CTkMessage);
        if (!message || !FillHeader(*message, messageKey)) {
            m_lastFailure = {E_OUTOFMEMORY, {}};
            return false;
        }
        // A VARIANT whose array cannot be built stays empty; the message goes out regardless.
        StringsToVariant({text + " (" + detail + ")"}, message->parameterTexts);
        FlagsToVariant({false}, message->parameterFlags);
        return Post(*message);
    } catch (const std::bad_alloc&) {
        m_lastFailure = {E_OUTOFMEMORY, {}};
        return false;
    }
}

bool CMSVinterface::Post(NVB_OvcLib::TKMessage& message)
{
    if (!m_syncMessage) {
        m_lastFailure = {E_POINTER, {}};
        return false;
    }
    LONG result = 0; // the service's answer means nothing to this system
    const HRESULT hr = m_syncMessage->Post(&message, &result);
    if (FAILED(hr)) {
        m_lastFailure = DescribeFailure(hr, m_syncMessage, IID_ISyncMessage);
        return false;
    }
    return true;
}

bool CMSVinterface::StringsToVariant(const std::vector<std::string>& strings, VARIANT& destination)
{
    return ArrayToVariant(VT_BSTR, strings.size(), destination, [&](SAFEARRAY* array, LONG index) {
        const ScopedBstr element(platform::AnsiToBstr(strings[static_cast<std::size_t>(index)]));
        return element ? SafeArrayPutElement(array, &index, element.get()) : E_OUTOFMEMORY;
    });
}

bool CMSVinterface::FlagsToVariant(const std::vector<bool>& flags, VARIANT& destination)
{
    return ArrayToVariant(VT_BOOL, flags.size(), destination, [&](SAFEARRAY* array, LONG index) {
        VARIANT_BOOL flag = flags[static_cast<std::size_t>(index)] ? VARIANT_TRUE : VARIANT_FALSE;
        return SafeArrayPutElement(array, &index, &flag);
    });
}
