// The OLE Automation data types of the in-process COM runtime: BSTR, SAFEARRAY and VARIANT.
#include "platform/Com.h"
#include "platform/ComRuntime.h"
#include "platform/Env.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A test environment that answers false makes each allocation below fail as if memory had run out.
bool MayAllocate() { return platform::Env::Current().MayAllocateCom(); }

// A BSTR's byte count sits in the four bytes before its first character.
std::uint32_t* ByteCountOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(text) - 1; }

constexpr UINT kMaxBstrLength = 0x3FFFFFF0; // byte count must fit in 32 bits

// The element type travels with the array, right behind its one-dimensional descriptor.
struct ArrayBlock {
    // The descriptor must stay the first member, so that the SAFEARRAY pointer handed out is also
    // the address of its block; BlockOf depends on every array having come from SafeArrayCreate.
    SAFEARRAY descriptor;
    VARTYPE elementType;
};

ArrayBlock* BlockOf(SAFEARRAY* array) { return reinterpret_cast<ArrayBlock*>(array); }

// Only these three element types are supported; a size of 0 makes SafeArrayCreate refuse the type.
ULONG ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return sizeof(BSTR);
    case VT_BOOL: return sizeof(VARIANT_BOOL);
    case VT_I4: return sizeof(LONG);
    default: return 0;
    }
}

// The address of the element at *index, or null when the index lies outside the array.
void* ElementAt(SAFEARRAY* array, const LONG* index)
{
    const SAFEARRAYBOUND& bound = array->rgsabound[0];
    // Computed in 64 bits so that no bound or index overflows: with a lower bound of 1 and three
    // elements, index 3 gives offset 2, while index 4 gives null.
    const std::int64_t offset = static_cast<std::int64_t>(*index) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<std::int64_t>(bound.cElements))
        return nullptr;
    return static_cast<char*>(array->pvData) + offset * array->cbElements;
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // Splits a code point above U+FFFF into a surrogate pair: U+1F600 gives D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // Each sequence length has a minimum value, so overlong forms such as C0 80 decode below
        // it and are refused at the end.
        length = 2, minimum = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid rather than read past the end.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Values above U+10FFFF and the surrogate range are refused too; E2 82 AC decodes to U+20AC
    // with length 3.
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return (c < minimum || c > 0x10FFFF || surrogate) ? 0 : length;
}

// Expects a code point no higher than U+10FFFF; the callers below give only decoded values or
// U+FFFD.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui)
{
    // The MayAllocate check makes the call fail before anything is allocated.
    if (ui > kMaxBstrLength || !MayAllocate())
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
    // Layout: a 32-bit byte count, ui characters and a terminating zero character; ui = 3 takes 4
    // + 6 + 2 = 12 bytes and stores the count 6.
    void* block = std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR));
    if (!block)
        return nullptr;
    *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(bytes);
    BSTR text = reinterpret_cast<BSTR>(static_cast<std::uint32_t*>(block) + 1);
    // With no source, the characters are zero-filled instead of copied.
    if (strIn)
        std::memcpy(text, strIn, bytes);
    else
        std::memset(text, 0, bytes);
    // The terminating zero lets the text also be read as a zero-terminated string.
    text[ui] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR* psz)
{
    // A null source gives null, not an empty string.
    if (!psz)
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<char16_t>::length(psz)));
}

void SysFreeString(BSTR bstrString)
{
    // Frees from the start of the block, four bytes before the pointer; a null BSTR is ignored.
    if (bstrString)
        std::free(ByteCountOf(bstrString));
}

// The stored count is in bytes, so it is halved to give characters; a null BSTR has length 0.
UINT SysStringLen(BSTR pbstr) { return pbstr ? *ByteCountOf(pbstr) / sizeof(OLECHAR) : 0; }

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    const ULONG size = ElementSize(vt);
    // Only the one-dimensional arrays the message service takes; a count whose bytes do not
    // fit in 31 bits is refused rather than wrapped.
    if (size == 0 || cDims != 1 || !rgsabound || rgsabound[0].cElements > 0x7FFFFFFFu / size)
        return nullptr;
    if (!MayAllocate())
        return nullptr;
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block)
        return nullptr;
    block->elementType = vt;
    SAFEARRAY& array = block->descriptor;
    array.cDims = 1;
    array.cbElements = size;
    array.rgsabound[0] = rgsabound[0];
    // An empty array keeps a null data pointer, because the block is value-initialised.
    if (rgsabound[0].cElements > 0) {
        array.pvData = std::calloc(rgsabound[0].cElements, size); // null BSTRs, false flags
        if (!array.pvData) {
            delete block;
            return nullptr;
        }
    }
    // This is also the block's address, since the descriptor is the block's first member.
    return &array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // String elements are owned by the array, so each one is freed before the data and the block.
    if (BlockOf(psa)->elementType == VT_BSTR) {
        BSTR* texts = static_cast<BSTR*>(psa->pvData);
        for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i)
            SysFreeString(texts[i]);
    }
    std::free(psa->pvData);
    delete BlockOf(psa);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    void* element = ElementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    // Other element types are copied byte for byte, cbElements bytes taken from pv.
    if (BlockOf(psa)->elementType != VT_BSTR) {
        if (!pv)
            return E_INVALIDARG;
        std::memcpy(element, pv, psa->cbElements);
        return S_OK;
    }
    // For strings pv is the BSTR itself; the array keeps its own copy.
    BSTR source = static_cast<BSTR>(pv);
    // The string is copied by its stored length, so embedded zeros survive; a null pv stores a
    // null BSTR.
    BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
    if (source && !copy)
        return E_OUTOFMEMORY;
    BSTR* slot = static_cast<BSTR*>(element);
    // The old string is freed only after the copy has succeeded, so a failed copy leaves the slot
    // unchanged.
    SysFreeString(*slot);
    *slot = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    void* element = ElementAt(psa, rgIndices);
    if (!element)
        return DISP_E_BADINDEX;
    if (BlockOf(psa)->elementType != VT_BSTR) {
        std::memcpy(pv, element, psa->cbElements);
        return S_OK;
    }
    BSTR source = *static_cast<BSTR*>(element);
    // The caller gets a copy of its own and must free it; a null element gives null.
    BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
    if (source && !copy)
        return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    // Computed in 64 bits; an empty array with a lower bound of 0 reports an upper bound of -1.
    const SAFEARRAYBOUND& bound = psa->rgsabound[0];
    *plUbound = static_cast<LONG>(static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    *pvt = BlockOf(psa)->elementType;
    return S_OK;
}

void VariantInit(VARIANTARG* pvarg)
{
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    // Zeroes the value through its widest member, so no old pointer is left behind.
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    // VT_BYREF is tested first, because a reference to an array or a string still points into
    // memory owned elsewhere.
    if (vt & VT_BYREF) {
        // a reference owns nothing
    } else if (vt & VT_ARRAY) {
        const HRESULT hr = SafeArrayDestroy(pvarg->parray);
        // If the array cannot be destroyed, the variant is left as it was and the error is
        // returned.
        if (FAILED(hr))
            return hr;
    } else if (vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN && pvarg->punkVal) {
        pvarg->punkVal->Release();
    }
    // Types not handled above own nothing, so resetting them to VT_EMPTY is enough.
    VariantInit(pvarg);
    return S_OK;
}

namespace platform {

BSTR AnsiToBstr(std::string_view text)
{
    std::u16string wide;
    try {
        // Each input byte yields at most one UTF-16 unit (four bytes give two), so this
        // reservation is enough.
        wide.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = 0;
            const std::size_t length = DecodeUtf8(text, i, c);
            // An invalid byte becomes one U+FFFD and decoding steps on by a single byte: "A\xFFB"
            // gives A, U+FFFD, B.
            AppendUtf16(wide, length ? c : U'\uFFFD');
            i += length ? length : 1;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The length is checked before allocating, so an oversized text gives null instead of a
    // truncated count.
    if (wide.size() > kMaxBstrLength)
        return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToAnsi(BSTR text)
{
    std::string narrow;
    // A null BSTR has length 0 and gives an empty string.
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // U+1F600, written as F0 9F 98 80.
        if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (high || low)
            c = 0xFFFD; // half a pair says nothing
        AppendUtf8(narrow, c);
    }
    return narrow;
}

} // namespace platform
