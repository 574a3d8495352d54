// The in-process COM runtime: the class table, object creation, running, and the error
// information of each thread.
#include "platform/Com.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// One registered class. RegisterComClass keeps the table free of two entries that share a ProgID
// (ignoring ASCII case) or a CLSID, and the factory is held by a counted reference.
struct ClassEntry {
    std::u16string progId;
    CLSID clsid;
    platform::ComPtr<IClassFactory> factory;
};

std::mutex g_tableMutex;
std::vector<ClassEntry>& Table()
{
    static std::vector<ClassEntry> table;
    return table;
}

// Folds only A–Z; every other character, including non-ASCII letters, compares as it is.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// "Abc.Def" equals "abc.DEF", while strings of different lengths never match.
bool SameProgId(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Returns a counted copy taken under the lock, so the factory outlives the lock even if its entry
// is replaced meanwhile. Empty when no entry has the CLSID.
platform::ComPtr<IClassFactory> FactoryOf(REFCLSID clsid)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (const ClassEntry& entry : Table())
        if (entry.clsid == clsid)
            return entry.factory;
    return {};
}

// The error object of CreateErrorInfo: written through ICreateErrorInfo, read through IErrorInfo.
class ErrorInfo final : public platform::ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* pGUID) override { return pGUID ? (*pGUID = m_guid, S_OK) : E_INVALIDARG; }
    HRESULT GetSource(BSTR* pBstrSource) override { return Copy(m_source, pBstrSource); }
    HRESULT GetDescription(BSTR* pBstrDescription) override { return Copy(m_description, pBstrDescription); }
    HRESULT GetHelpFile(BSTR* pBstrHelpFile) override { return Copy(m_helpFile, pBstrHelpFile); }
    HRESULT GetHelpContext(DWORD* pdwHelpContext) override
    {
        return pdwHelpContext ? (*pdwHelpContext = m_helpContext, S_OK) : E_INVALIDARG;
    }

    HRESULT SetGUID(REFGUID rguid) override { return m_guid = rguid, S_OK; }
    HRESULT SetSource(LPOLESTR szSource) override { return Assign(m_source, szSource); }
    HRESULT SetDescription(LPOLESTR szDescription) override { return Assign(m_description, szDescription); }
    HRESULT SetHelpFile(LPOLESTR szHelpFile) override { return Assign(m_helpFile, szHelpFile); }
    HRESULT SetHelpContext(DWORD dwHelpContext) override { return m_helpContext = dwHelpContext, S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        if (riid == IID_IErrorInfo)
            return static_cast<IErrorInfo*>(this);
        if (riid == IID_ICreateErrorInfo)
            return static_cast<ICreateErrorInfo*>(this);
        return nullptr;
    }

    // Allocates a new BSTR on each call, owned by the caller; a null out gives E_INVALIDARG.
    static HRESULT Copy(const std::u16string& text, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Assign(std::u16string& field, LPCOLESTR text)
    {
        try {
            field = text ? text : u"";
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    GUID m_guid{};
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// Each thread's pending error object, set by SetErrorInfo and handed out once by GetErrorInfo.
thread_local platform::ComPtr<IErrorInfo> t_errorInfo;

} // namespace

// Everything runs in process, so there is nothing to set up or tear down.
HRESULT CoInitialize(LPVOID) { return S_OK; }
void CoUninitialize() {}

// A ProgID not in the table leaves a zero CLSID and returns CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (const ClassEntry& entry : Table()) {
        if (SameProgId(entry.progId, lpszProgID)) {
            *lpclsid = entry.clsid;
            return S_OK;
        }
    }
    *lpclsid = CLSID{};
    return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // Every registered class is served in process whatever context is asked for, as long as one of
    // these bits is set. CLSCTX_REMOTE_SERVER alone gets REGDB_E_CLASSNOTREG.
    const DWORD servedContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    const platform::ComPtr<IClassFactory> factory = FactoryOf(rclsid);
    if (!factory || (dwClsContext & servedContexts) == 0)
        return REGDB_E_CLASSNOTREG;
    // Called without the table lock, so a factory may itself create or register classes.
    const HRESULT hr = factory->CreateInstance(nullptr, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT OleRun(LPUNKNOWN pUnknown)
{
    if (!pUnknown)
        return E_INVALIDARG;
    void* runnable = nullptr;
    if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, &runnable)) || !runnable)
        return S_OK; // an object that cannot be started is running already
    // Adopt takes over the reference QueryInterface added and releases it on return.
    const auto holder = platform::ComPtr<IRunnableObject>::Adopt(static_cast<IRunnableObject*>(runnable));
    return holder->Run(nullptr);
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    auto* info = new (std::nothrow) ErrorInfo;
    *pperrinfo = info;
    return info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo)
{
    // Adopt adds no reference, so one is taken here for the thread's copy. Assigning releases the
    // previous object, and a null pointer clears the slot.
    if (perrinfo)
        perrinfo->AddRef();
    t_errorInfo = platform::ComPtr<IErrorInfo>::Adopt(perrinfo);
    return S_OK;
}

// Detach hands the thread's reference to the caller and empties the slot, so a second call returns
// S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = t_errorInfo.Detach();
    return *pperrinfo ? S_OK : S_FALSE;
}

namespace platform {

// Returns hr unchanged so callers can return it directly. The description reaches the thread's
// slot only if the string, the object and SetDescription all succeed; otherwise the previous error
// information stays.
HRESULT ReportError(HRESULT hr, std::string_view description)
{
    ComPtr<ICreateErrorInfo> creator;
    BSTR text = AnsiToBstr(description);
    if (text && SUCCEEDED(CreateErrorInfo(creator.Put())) && SUCCEEDED(creator->SetDescription(text)))
        SetErrorInfo(0, creator.Query<IErrorInfo>(IID_IErrorInfo).Get());
    SysFreeString(text);
    return hr;
}

HRESULT RegisterComClass(LPCOLESTR progId, REFCLSID clsid, IClassFactory* factory)
{
    if (!progId || !factory)
        return E_INVALIDARG;
    factory->AddRef();
    ClassEntry entry{progId, clsid, ComPtr<IClassFactory>::Adopt(factory)};
    std::vector<ClassEntry> replaced; // released outside the lock
    // This guard is declared after replaced, so it is destroyed first, and the displaced factories
    // are released once the lock is free.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    std::vector<ClassEntry>& table = Table();
    for (auto it = table.begin(); it != table.end();) {
        // Any entry that matches the ProgID or the CLSID goes. Registering (A, X) over entries (A,
        // Y) and (B, X) removes both.
        if (SameProgId(it->progId, entry.progId) || it->clsid == clsid) {
            replaced.push_back(std::move(*it));
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    table.push_back(std::move(entry));
    return S_OK;
}

void UnregisterAllComClasses()
{
    std::vector<ClassEntry> released;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        // The swap empties the table under the lock. The factories are released when released goes
        // out of scope after the block.
        released.swap(Table());
    }
}

} // namespace platform
