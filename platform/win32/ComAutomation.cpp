// Text between the system's ANSI code page and BSTR, and the error information an object
// reports with a failure; the COM and OLE Automation calls themselves are the system's.
#include "platform/Com.h"
#include "platform/ComPtr.h"

#include <climits>
#include <vector>

namespace platform {

BSTR AnsiToBstr(std::string_view text)
{
    // Both conversion calls take an int length, so longer text gives nullptr rather than a cut-off
    // count.
    if (text.size() > INT_MAX)
        return nullptr;
    const int length = static_cast<int>(text.size());
    // Empty text yields an allocated empty BSTR, because the conversion calls report a zero length
    // as failure.
    if (length == 0)
        return ::SysAllocStringLen(nullptr, 0);
    // The first call only measures; the second fills a buffer of exactly that size.
    const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return nullptr;
    BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(wideLength));
    if (result && ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, result, wideLength) != wideLength) {
        ::SysFreeString(result);
        return nullptr;
    }
    return result;
}

std::string BstrToAnsi(BSTR text)
{
    const UINT length = ::SysStringLen(text);
    // A null or empty BSTR gives an empty string; the length counts UTF-16 units, not bytes.
    if (length == 0 || length > INT_MAX)
        return {};
    const int narrowLength = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (narrowLength <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(narrowLength), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), narrow.data(), narrowLength, nullptr, nullptr);
    return narrow;
}

HRESULT ReportError(HRESULT hr, std::string_view description)
{
    ComPtr<ICreateErrorInfo> creator;
    BSTR text = AnsiToBstr(description);
    // Error information is set only when every step succeeds; hr comes back either way, so a
    // caller can return ReportError(hr, text) directly.
    if (text && SUCCEEDED(::CreateErrorInfo(creator.Put())) && SUCCEEDED(creator->SetDescription(text))) {
        const ComPtr<IErrorInfo> info = creator.Query<IErrorInfo>(IID_IErrorInfo);
        ::SetErrorInfo(0, info.Get());
    }
    ::SysFreeString(text);
    return hr;
}

} // namespace platform
