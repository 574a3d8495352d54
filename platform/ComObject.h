#pragma once
// The IUnknown part of a COM object that implements one or more interfaces: a counted
// reference that deletes the object at zero, and QueryInterface over the interfaces the
// object lists in FindInterface.

#include "platform/Com.h"

#include <atomic>

namespace platform {

template <class Primary, class... Others>
class ComObject : public Primary, public Others... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = riid == IID_IUnknown ? static_cast<Primary*>(this) : FindInterface(riid);
        if (!*ppvObject)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG remaining = --m_references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The object seen as riid, or null when it does not offer that interface.
    virtual void* FindInterface(REFIID riid) = 0;

private:
    std::atomic<ULONG> m_references{1};
};

} // namespace platform
