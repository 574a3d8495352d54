// The connection to the message service over COM and OLE Automation: the same on every
// platform, since it calls only the runtime of platform/Com.h (the system's on Windows, the
// in-process one on Linux).
#include "platform/MessageService.h"

#include "platform/CTkMessage.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/ComOvcLib.h"
#include "platform/ComPtr.h"
#include "platform/ComVariantArrays.h"

#include <memory>
#include <new>

namespace platform {

// The three interfaces of one connection, kept behind a pointer and filled by Connect in the order
// declared.
struct MessageServiceConnection::Interfaces {
    ComPtr<NVB_OvcLib::IOvcServiceFactory> serviceFactory;
    ComPtr<IUnknown> serviceObject;
    ComPtr<NVB_OvcLib::ISyncMessage> syncMessage;
};

namespace {

using NVB_OvcLib::IID_IOvcServiceFactory;
using NVB_OvcLib::IID_ISyncMessage;

// Any of in-process, handler or local server is accepted for the factory object.
constexpr DWORD kServerContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr char kSyncMessageService[] = "NVB_OvcLib.SyncMessage";
constexpr char kClientName[] = "DUR";
constexpr char kSenderName[] = "DUR";

// Frees a BSTR at scope end, on every return path.
struct BstrFree {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using ScopedBstr = std::unique_ptr<OLECHAR, BstrFree>;

// Drops the single reference a new CTkMessage starts with, so the message is deleted when its
// owner goes out of scope.
struct MessageRelease {
    void operator()(CTkMessage* message) const { CTkMessage::ReleaseRef(message); }
};

// The failure hr of a call through source's interface iid, with the error information the
// interface declares it sets.
template <class Interface>
MessageServiceFailure DescribeFailure(HRESULT hr, const ComPtr<Interface>& source, REFIID iid)
{
    // Without usable error information the failure keeps hr and an empty description.
    MessageServiceFailure failure{hr, {}};
    const auto support = source.template Query<ISupportErrorInfo>(IID_ISupportErrorInfo);
    // The thread's error information is read only when the interface says it sets it for iid (S_OK
    // only), since otherwise it may belong to another call.
    if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return failure;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over and clears the thread's information, so it is read here once.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return failure;
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) {
        // Owned before the conversion, so the BSTR is freed even if BstrToAnsi throws.
        const ScopedBstr owned(description);
        failure.description = BstrToAnsi(description);
    }
    return failure;
}

ComPtr<NVB_OvcLib::IOvcServiceFactory> StartServiceFactory(REFCLSID clsid, MessageServiceFailure& failure)
{
    ComPtr<IUnknown> object;
    // A failure here or in OleRun is recorded with no description.
    HRESULT hr = CoCreateInstance(clsid, nullptr, kServerContexts, IID_IUnknown, object.PutVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(object.Get());
    if (FAILED(hr)) {
        failure = {hr, {}};
        return {};
    }
    // An object without the factory interface yields an empty pointer and E_NOINTERFACE.
    auto factory = object.Query<NVB_OvcLib::IOvcServiceFactory>(IID_IOvcServiceFactory);
    if (!factory)
        failure = {E_NOINTERFACE, {}};
    return factory;
}

ComPtr<IUnknown> CreateSyncMessageService(const ComPtr<NVB_OvcLib::IOvcServiceFactory>& serviceFactory,
                                          MessageServiceFailure& failure)
{
    if (!serviceFactory)
        return {}; // the failure that left it empty is already recorded
    const ScopedBstr serviceType(AnsiToBstr(kSyncMessageService));
    const ScopedBstr clientName(AnsiToBstr(kClientName));
    IUnknown* service = nullptr;
    // Stays E_OUTOFMEMORY when either BSTR could not be allocated, so CreateService is then never
    // called.
    HRESULT hr = E_OUTOFMEMORY;
    if (serviceType && clientName)
        hr = serviceFactory->CreateService(serviceType.get(), clientName.get(), &service);
    if (FAILED(hr)) {
        failure = DescribeFailure(hr, serviceFactory, IID_IOvcServiceFactory);
        return {}; // a failing call hands over nothing, whatever it left in service
    }
    // Adopt, since by COM rule the reference returned through an out pointer already belongs to
    // the caller.
    return ComPtr<IUnknown>::Adopt(service);
}

// The fixed part of every message; false when a string cannot be allocated.
bool FillHeader(NVB_OvcLib::TKMessage& message, const std::string& messageKey)
{
    // The 64-bit FILETIME is split into two 32-bit halves: 0x0000000100000002 gives high 1 and low
    // 2.
    const std::uint64_t now = LocalFileTimeNow();
    message.timeStamp.dwLowDateTime = static_cast<DWORD>(now);
    message.timeStamp.dwHighDateTime = static_cast<DWORD>(now >> 32);
    message.field1 = 0;
    message.field2 = 1;
    message.field3 = 0;
    message.field4 = 0;
    message.senderName = AnsiToBstr(kSenderName);
    message.senderModule = AnsiToBstr(kSenderName);
    message.field5 = 0;
    message.messageKey = AnsiToBstr(messageKey);
    // All three strings are attempted; those that were allocated are freed by the CTkMessage
    // destructor when this returns false.
    return message.senderName && message.senderModule && message.messageKey;
}

bool Send(const ComPtr<NVB_OvcLib::ISyncMessage>& syncMessage, NVB_OvcLib::TKMessage& message,
          MessageServiceFailure& failure)
{
    if (!syncMessage) {
        failure = {E_POINTER, {}};
        return false;
    }
    LONG result = 0; // the service's answer means nothing to this system
    const HRESULT hr = syncMessage->Post(&message, &result);
    if (FAILED(hr)) {
        failure = DescribeFailure(hr, syncMessage, IID_ISyncMessage);
        return false;
    }
    return true;
}

} // namespace

// The object connects at once; any failure goes to m_lastFailure, and Post works only after
// Connect has set m_ready.
MessageServiceConnection::MessageServiceConnection() : m_interfaces(new (std::nothrow) Interfaces)
{
    if (m_interfaces)
        Connect();
    else
        m_lastFailure = {E_OUTOFMEMORY, {}};
}

// The factory first, the posting interface last.
MessageServiceConnection::~MessageServiceConnection()
{
    // Null when the constructor could not allocate the interfaces.
    if (!m_interfaces)
        return;
    m_interfaces->serviceFactory.Reset();
    m_interfaces->serviceObject.Reset();
    m_interfaces->syncMessage.Reset();
}

void MessageServiceConnection::Connect()
{
    CLSID clsid{};
    // A ProgID that cannot be resolved stops before any object is created.
    const HRESULT hr = CLSIDFromProgID(NVB_OvcLib::kServiceFactoryProgId, &clsid);
    if (FAILED(hr)) {
        m_lastFailure = {hr, {}};
        return;
    }
    Interfaces& interfaces = *m_interfaces;
    // Each step writes its own failure into m_lastFailure; with an empty factory the next step
    // returns at once, so the factory's failure is the one kept.
    interfaces.serviceFactory = StartServiceFactory(clsid, m_lastFailure);
    interfaces.serviceObject = CreateSyncMessageService(interfaces.serviceFactory, m_lastFailure);
    if (!interfaces.serviceObject)
        return;
    interfaces.syncMessage = interfaces.serviceObject.Query<NVB_OvcLib::ISyncMessage>(IID_ISyncMessage);
    if (!interfaces.syncMessage)
        m_lastFailure = {E_NOINTERFACE, {}};
    // Ready only with the posting interface in hand.
    m_ready = static_cast<bool>(interfaces.syncMessage);
}

bool MessageServiceConnection::Post(const std::string& messageKey, const std::vector<std::string>& parameterTexts,
                                    const std::vector<bool>& flags)
{
    // Without a connection Post fails and leaves m_lastFailure as it was.
    if (!m_ready)
        return false;
    try {
        // The reference is dropped on every exit, including the catch below.
        const std::unique_ptr<CTkMessage, MessageRelease> message(new (std::nothrow) CTkMessage);
        if (!message || !FillHeader(*message, messageKey)) {
            m_lastFailure = {E_OUTOFMEMORY, {}};
            return false;
        }
        // A VARIANT whose array cannot be built stays empty; the message goes out regardless.
        StringsToVariant(parameterTexts, message->parameterTexts);
        FlagsToVariant(flags, message->parameterFlags);
        return Send(m_interfaces->syncMessage, *message, m_lastFailure);
    } catch (const std::bad_alloc&) {
        m_lastFailure = {E_OUTOFMEMORY, {}};
        return false;
    }
}

} // namespace platform
