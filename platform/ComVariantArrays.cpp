// The same on every platform: it builds the arrays only through the automation calls of
// platform/Com.h.
#include "platform/ComVariantArrays.h"

#include <cstddef>
#include <memory>

namespace platform {
namespace {

// Frees each converted string once SafeArrayPutElement has stored its own copy, and on the failing
// path as well.
struct BstrFree {
    void operator()(OLECHAR* text) const { SysFreeString(text); }
};
using ScopedBstr = std::unique_ptr<OLECHAR, BstrFree>;

// Builds a zero-based array of count elements, each filled by putElement; on any failure
// destination stays VT_EMPTY, so the caller owns an array only when this returns true.
template <class PutElement>
bool ArrayToVariant(VARTYPE elementType, std::size_t count, VARIANT& destination, PutElement putElement)
{
    VariantInit(&destination);
    // The index runs as a LONG, so a count above 0x7FFFFFFF is refused before it is narrowed to
    // ULONG.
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
    // Set only after every element is stored, so destination never holds a partly filled array.
    destination.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    destination.parray = array;
    return true;
}

} // namespace

bool StringsToVariant(const std::vector<std::string>& strings, VARIANT& destination)
{
    return ArrayToVariant(VT_BSTR, strings.size(), destination, [&](SAFEARRAY* array, LONG index) {
        const ScopedBstr element(AnsiToBstr(strings[static_cast<std::size_t>(index)]));
        return element ? SafeArrayPutElement(array, &index, element.get()) : E_OUTOFMEMORY;
    });
}

bool FlagsToVariant(const std::vector<bool>& flags, VARIANT& destination)
{
    return ArrayToVariant(VT_BOOL, flags.size(), destination, [&](SAFEARRAY* array, LONG index) {
        // A vector<bool> element has no address, so each flag becomes a VARIANT_BOOL (-1 or 0)
        // that SafeArrayPutElement copies from.
        VARIANT_BOOL flag = flags[static_cast<std::size_t>(index)] ? VARIANT_TRUE : VARIANT_FALSE;
        return SafeArrayPutElement(array, &index, &flag);
    });
}

} // namespace platform
