/*
 * A recording message service for tests: Register hands a class factory to the platform's message
 * registry, and the objects it creates hand out the next one in turn. The chain runs from
 * CreateInstance, which records the requested interface and builds a service factory, through
 * CreateService, which records type and client and builds a sync message object, to Post, which
 * records each decoded message. All three share one State through a shared_ptr. Before the client
 * connects, a test sets State to choose where the chain refuses; afterwards it reads what was
 * recorded there.
 */
#pragma once
// A message service that records every message posted to it, registered under the
// service's ProgID in place of the stand-in. Its settings play the ways in which the real
// service can be missing or refuse; it counts its live objects, so a test can check that
// every reference handed out was given back.

#include "platform/ComMessageService.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What IRunnableObject::Run is given: a bind context on Windows, nothing the stand-in knows.
#if defined(_WIN32)
using RunContext = LPBINDCTX;
#else
using RunContext = void*;
#endif

// The State outlives this object while any created object still holds its pointer, so the
// recordings stay readable as long as anything uses them.
class RecordingMessageService {
public:
    // An HRESULT to fail with, plus text that routes the failure through ReportError.
    struct Refusal {
        HRESULT code = E_FAIL;
        std::string description; // set as the thread's error information when not empty
    };

    struct State {
        // How the service behaves; change before the client connects.
        HRESULT createInstanceResult = S_OK;
        // Returned by every Run, failing or not; runCalls counts the call either way.
        HRESULT runResult = S_OK;
        // When false, only IOvcServiceFactory is withheld, so CreateInstance for that IID fails
        // while IRunnableObject and ISupportErrorInfo still resolve.
        bool offersFactoryInterface = true;
        // Only a FAILED code refuses, so any success code here lets CreateService go ahead.
        Refusal createServiceRefusal{S_OK, {}};
        // CreateService still returns the object when this is false; only a later QueryInterface
        // for ISyncMessage finds nothing.
        bool offersSyncMessageInterface = true;
        // Each Post takes the front entry, so a refusal applies to exactly one post.
        std::deque<Refusal> postRefusals; // the next posts refused, in order

        // What the service saw.
        std::vector<IID> requestedInterfaces;                          // at creation
        // Also drives IsRunning, so a failed Run still reports the object as running.
        int runCalls = 0;
        // Recorded before the out-pointer is checked, so even a call with a null out-pointer is
        // listed.
        std::vector<std::pair<std::string, std::string>> createServiceCalls; // type, client
        std::vector<platform::PostedMessage> posted;
        // Only posts that took a refusal; posts rejected for null arguments count nowhere.
        int refusedPosts = 0;
        // Raised in each Counted constructor and lowered in its destructor; zero means every
        // object created has been destroyed.
        int liveObjects = 0;
    };

    RecordingMessageService() : m_state(std::make_shared<State>()) {}

    State& state() { return *m_state; }
    const std::vector<platform::PostedMessage>& posted() const { return m_state->posted; }

    // Refusals queue in call order; with no description the bare code is returned and no error
    // information is set.
    void RefuseNextPost(HRESULT code, std::string description = {})
    {
        m_state->postRefusals.push_back({code, std::move(description)});
    }

    // Makes this service the one the ProgID names.
    HRESULT Register()
    {
        // The factory shares m_state, so every object it later creates reports into this service's
        // State.
        const auto factory = platform::ComPtr<IClassFactory>::Adopt(new ClassFactory(m_state));
        return platform::RegisterMessageService(factory.Get());
    }

private:
    using StatePtr = std::shared_ptr<State>;

    static HRESULT Refuse(const Refusal& refusal)
    {
        // With text, the value ReportError returns is what the caller sees.
        return refusal.description.empty() ? refusal.code : platform::ReportError(refusal.code, refusal.description);
    }

    // Base of all three objects: it ties each one's lifetime to liveObjects and gives it the
    // shared State.
    template <class... Interfaces>
    class Counted : public platform::ComObject<Interfaces...> {
    protected:
        explicit Counted(StatePtr state) : m_state(std::move(state)) { ++m_state->liveObjects; }
        ~Counted() override { --m_state->liveObjects; }
        StatePtr m_state;
    };

    class SyncMessage final : public Counted<NVB_OvcLib::ISyncMessage, ISupportErrorInfo> {
    public:
        explicit SyncMessage(StatePtr state) : Counted(std::move(state)) {}
        // Null arguments return E_POINTER before the queue is touched, so they use up no refusal.
        HRESULT STDMETHODCALLTYPE Post(NVB_OvcLib::TKMessage* message, LONG* result) override
        {
            if (!message || !result)
                return E_POINTER;
            if (!m_state->postRefusals.empty()) {
                // Copied before pop_front, which destroys the front entry.
                const Refusal refusal = m_state->postRefusals.front();
                m_state->postRefusals.pop_front();
                ++m_state->refusedPosts;
                return Refuse(refusal);
            }
            m_state->posted.push_back(platform::DecodeTkMessage(*message));
            *result = 1;
            // Only successful posts set result and are recorded.
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override
        {
            // S_OK only for ISyncMessage, so error information after a failed Post is marked as
            // coming from that interface.
            return riid == NVB_OvcLib::IID_ISyncMessage ? S_OK : S_FALSE;
        }

    private:
        void* FindInterface(REFIID riid) override
        {
            // ISupportErrorInfo stays available even when ISyncMessage is withheld.
            if (riid == NVB_OvcLib::IID_ISyncMessage && m_state->offersSyncMessageInterface)
                return static_cast<NVB_OvcLib::ISyncMessage*>(this);
            if (riid == IID_ISupportErrorInfo)
                return static_cast<ISupportErrorInfo*>(this);
            return nullptr;
        }
    };

    class ServiceFactory final
        : public Counted<NVB_OvcLib::IOvcServiceFactory, IRunnableObject, ISupportErrorInfo> {
    public:
        explicit ServiceFactory(StatePtr state) : Counted(std::move(state)) {}
        HRESULT STDMETHODCALLTYPE CreateService(BSTR serviceType, BSTR clientName, IUnknown** service) override
        {
            m_state->createServiceCalls.emplace_back(platform::BstrToAnsi(serviceType), platform::BstrToAnsi(clientName));
            if (!service)
                return E_POINTER;
            *service = nullptr;
            // On refusal the out-pointer stays null, as set just above.
            if (FAILED(m_state->createServiceRefusal.code))
                return Refuse(m_state->createServiceRefusal);
            *service = static_cast<NVB_OvcLib::ISyncMessage*>(new SyncMessage(m_state));
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID) override { return E_NOTIMPL; }
        // The bind context is ignored.
        HRESULT STDMETHODCALLTYPE Run(RunContext) override
        {
            ++m_state->runCalls;
            return m_state->runResult;
        }
        BOOL STDMETHODCALLTYPE IsRunning() override { return m_state->runCalls > 0; }
        // Both accept any argument and change nothing.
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
            // Recorded first, so rejected requests appear in requestedInterfaces too.
            m_state->requestedInterfaces.push_back(riid);
            if (!object)
                return E_POINTER;
            *object = nullptr;
            if (outer)
                return CLASS_E_NOAGGREGATION;
            if (FAILED(m_state->createInstanceResult))
                return m_state->createInstanceResult;
            auto* created = new ServiceFactory(m_state);
            // The interface handed to the caller comes from this QueryInterface; if it fails, hr
            // is its error and object stays null.
            const HRESULT hr = created->QueryInterface(riid, object);
            // Drops this function's own reference to the new object, leaving only the one
            // QueryInterface handed out.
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

    StatePtr m_state;
};

} // namespace testsupport
