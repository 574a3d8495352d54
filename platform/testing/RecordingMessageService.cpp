/*
 * Provides a COM message service for tests that records what it is asked in one shared State and
 * fails when State says to. Registration hands the runtime a class factory, which creates a
 * ServiceFactory, which in turn creates SyncMessage objects. Each object holds the State and
 * counts itself in liveObjects, so a test can check that nothing was left unreleased. On Windows
 * the constructor starts COM on the thread and Withdraw ends it; elsewhere both clear every class
 * registered with the in-process runtime.
 */
#include "platform/testing/RecordingMessageService.h"

#include "platform/Com.h"
#include "platform/ComMessageService.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#if !defined(_WIN32)
#include "platform/ComRuntime.h"
#endif

#include <cstdio>

namespace platform {
namespace {

using State = RecordingMessageService::State;
using StatePtr = std::shared_ptr<State>;

// What IRunnableObject::Run is given: a bind context on Windows, nothing the stand-in knows.
#if defined(_WIN32)
using RunContext = LPBINDCTX;
#else
using RunContext = void*;
#endif

// Formats a GUID in braced form, 38 characters plus the terminator, so requested interfaces can be
// compared as text.
std::string GuidText(const GUID& guid)
{
    char text[40] = {};
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// With an empty description the bare code is returned; otherwise code and description go to
// ReportError, and its result is returned.
HRESULT Refuse(const RecordingMessageService::Refusal& refusal)
{
    return refusal.description.empty() ? refusal.code : ReportError(refusal.code, refusal.description);
}

// Raises the live count on construction and lowers it on destruction, so a count above zero after
// a test means a reference was never released.
template <class... Interfaces>
class Counted : public ComObject<Interfaces...> {
protected:
    explicit Counted(StatePtr state) : m_state(std::move(state)) { ++m_state->liveObjects; }
    ~Counted() override { --m_state->liveObjects; }
    StatePtr m_state;
};

class SyncMessage final : public Counted<NVB_OvcLib::ISyncMessage, ISupportErrorInfo> {
public:
    explicit SyncMessage(StatePtr state) : Counted(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE Post(NVB_OvcLib::TKMessage* message, LONG* result) override
    {
        if (!message || !result)
            return E_POINTER;
        // Queued refusals are used up one per Post, in order; the refused message is not recorded
        // and result is not written.
        if (!m_state->postRefusals.empty()) {
            const RecordingMessageService::Refusal refusal = m_state->postRefusals.front();
            m_state->postRefusals.pop_front();
            ++m_state->refusedPosts;
            return Refuse(refusal);
        }
        m_state->posted.push_back(DecodeTkMessage(*message));
        *result = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_ISyncMessage ? S_OK : S_FALSE;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        // When offersSyncMessageInterface is false, a request for ISyncMessage finds nothing, as
        // with a service lacking it.
        if (riid == NVB_OvcLib::IID_ISyncMessage && m_state->offersSyncMessageInterface)
            return static_cast<NVB_OvcLib::ISyncMessage*>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }
};

class ServiceFactory final : public Counted<NVB_OvcLib::IOvcServiceFactory, IRunnableObject, ISupportErrorInfo> {
public:
    explicit ServiceFactory(StatePtr state) : Counted(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE CreateService(BSTR serviceType, BSTR clientName, IUnknown** service) override
    {
        // Recorded before the argument checks, so even a call with a null out pointer appears in
        // createServiceCalls.
        m_state->createServiceCalls.emplace_back(BstrToAnsi(serviceType), BstrToAnsi(clientName));
        if (!service)
            return E_POINTER;
        *service = nullptr;
        // Unlike post refusals this one is not used up: every CreateService fails while its code
        // is a failure.
        if (FAILED(m_state->createServiceRefusal.code))
            return Refuse(m_state->createServiceRefusal);
        *service = static_cast<NVB_OvcLib::ISyncMessage*>(new SyncMessage(m_state));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(RunContext) override
    {
        ++m_state->runCalls;
        return m_state->runResult;
    }
    // Reports running once Run has been called, whatever runResult was.
    BOOL STDMETHODCALLTYPE IsRunning() override { return m_state->runCalls > 0; }
    HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_IOvcServiceFactory ? S_OK : S_FALSE;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        if (riid == NVB_OvcLib::IID_IOvcServiceFactory && m_state->offersFactoryInterface)
            return static_cast<NVB_OvcLib::IOvcServiceFactory*>(this);
        if (riid == IID_IRunnableObject)
            return static_cast<IRunnableObject*>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }
};

class ClassFactory final : public Counted<IClassFactory> {
public:
    explicit ClassFactory(StatePtr state) : Counted(std::move(state)) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        // Recorded before any check, so refused and failed requests are listed too.
        m_state->requestedInterfaces.push_back(GuidText(riid));
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (FAILED(m_state->createInstanceResult))
            return m_state->createInstanceResult;
        // The usual create, query, release sequence: the new object lives on only through the
        // reference the query hands the caller.
        auto* created = new ServiceFactory(m_state);
        const HRESULT hr = created->QueryInterface(riid, object);
        created->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
};

} // namespace

RecordingMessageService::RecordingMessageService() : m_state(std::make_shared<State>())
{
#if defined(_WIN32)
    // Remembers whether COM started, so Withdraw ends it only once and only when it began here.
    m_runtimeStarted = SUCCEEDED(CoInitialize(nullptr));
#else
    // Clears registrations an earlier test may have left, so Register starts from an empty
    // runtime.
    UnregisterAllComClasses();
#endif
}

RecordingMessageService::~RecordingMessageService() { Withdraw(); }

bool RecordingMessageService::Register()
{
    const auto factory = ComPtr<IClassFactory>::Adopt(new ClassFactory(m_state));
    // Only exactly S_OK counts as registered; any other code, success codes included, gives false.
    return RegisterMessageService(factory.Get()) == S_OK;
}

void RecordingMessageService::Withdraw()
{
    ComPtr<IErrorInfo> leftover;
    // Fetching the thread's error information takes and releases whatever a refused call left, so
    // it does not outlast the service.
    GetErrorInfo(0, leftover.Put());
#if defined(_WIN32)
    // Ending COM on the thread revokes the service's class object, and with it the
    // runtime's reference to the service.
    if (m_runtimeStarted)
        CoUninitialize();
    m_runtimeStarted = false;
#else
    UnregisterAllComClasses();
#endif
}

} // namespace platform
