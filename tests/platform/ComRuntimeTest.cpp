/*
 * Tests the COM layer that stands in for the Windows runtime: conversion between narrow text and
 * BSTRs, SAFEARRAY bounds and element ownership, the class table behind CLSIDFromProgID and
 * CoCreateInstance, and the error-information slot. The expected values show narrow text is read
 * and written as UTF-8, and anything that is not valid becomes U+FFFD. A class registered with
 * RegisterComClass stays findable until UnregisterAllComClasses empties the table, so the
 * class-table test ends by unregistering. Freeing is checked by counting live objects and by
 * letting VariantClear destroy a whole array.
 */
#include "platform/Com.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"

#include <gtest/gtest.h>

namespace {

// The back field differs from narrow only where invalid input was replaced by U+FFFD. That U+FFFD
// is written back as its three UTF-8 bytes.
struct TextCase {
    const char* name;
    std::string narrow;
    std::u16string wide;
    std::string back; // what comes back from the wide text
};

class TextConversionTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversionTest, NarrowTextBecomesUtf16AndBack)
{
    BSTR text = platform::AnsiToBstr(GetParam().narrow);
    ASSERT_NE(text, nullptr);
    // The length comes from SysStringLen and not from a terminator, so the EmbeddedZero case keeps
    // all three units.
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), GetParam().wide);
    EXPECT_EQ(text[SysStringLen(text)], 0) << "zero-terminated behind its length";
    EXPECT_EQ(platform::BstrToAnsi(text), GetParam().back);
    SysFreeString(text);
}

// A lone invalid byte and a truncated sequence each give one U+FFFD. The three-byte encoding of a
// surrogate gives three, one per byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextConversionTest,
    ::testing::Values(TextCase{"Ascii", "NextMaintenance", u"NextMaintenance", "NextMaintenance"},
                      TextCase{"Empty", "", u"", ""},
                      TextCase{"EmbeddedZero", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                      TextCase{"Umlaut", "\xC3\x96lwechsel", u"\u00D6lwechsel", "\xC3\x96lwechsel"},
                      TextCase{"OutsideTheBasicPlane", "\xF0\x9F\x94\xA7", u"\U0001F527", "\xF0\x9F\x94\xA7"},
                      TextCase{"InvalidByte", "a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},
                      TextCase{"TruncatedSequence", "a\xC3", u"a\uFFFD", "a\xEF\xBF\xBD"},
                      TextCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lone high surrogate in UTF-16 converts to U+FFFD. A null BSTR counts as length 0 and converts
// to an empty string.
TEST(ComRuntimeTest, LoneSurrogateInABstrDoesNotBreakTheNarrowText)
{
    const OLECHAR lone[] = {u'a', 0xD800, u'b', 0};
    BSTR text = SysAllocString(lone);
    EXPECT_EQ(platform::BstrToAnsi(text), "a\xEF\xBF\xBD" "b");
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(platform::BstrToAnsi(nullptr), "");
}

TEST(ComRuntimeTest, SafeArrayKeepsItsOwnCopiesWithinItsBounds)
{
    // Two elements with lower bound 0, so only indices 0 and 1 are valid.
    SAFEARRAYBOUND bound{2, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
    ASSERT_NE(array, nullptr);
    BSTR text = platform::AnsiToBstr("copied");
    for (LONG index : {0, 1})
        EXPECT_EQ(SafeArrayPutElement(array, &index, text), S_OK);
    SysFreeString(text); // the array holds copies
    LONG index = 1;
    EXPECT_EQ(SafeArrayPutElement(array, &index, nullptr), S_OK); // replaces and frees the old copy
    // -1 lies below the lower bound and 2 is one past the last element. Both put and get refuse
    // them with DISP_E_BADINDEX.
    for (LONG outside : {-1, 2}) {
        EXPECT_EQ(SafeArrayPutElement(array, &outside, text), DISP_E_BADINDEX);
        BSTR ignored = nullptr;
        EXPECT_EQ(SafeArrayGetElement(array, &outside, &ignored), DISP_E_BADINDEX);
    }
    BSTR first = nullptr;
    index = 0;
    // The element comes back as a new BSTR that the caller frees, which is why it is freed while
    // the array still holds its own copy.
    EXPECT_EQ(SafeArrayGetElement(array, &index, &first), S_OK);
    EXPECT_EQ(platform::BstrToAnsi(first), "copied");
    SysFreeString(first);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = array;
    EXPECT_EQ(VariantClear(&value), S_OK); // destroys the array and its strings (sanitizer)
    EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(ComRuntimeTest, SafeArrayRefusesWhatItCannotHold)
{
    // This runtime refuses two dimensions, VT_UNKNOWN elements and a count of 0xFFFFFFFF. A
    // zero-element array can be created, but every index is then out of bounds.
    SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 2, bounds), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UNKNOWN, 1, bounds), nullptr);
    SAFEARRAYBOUND huge{0xFFFFFFFFu, 0};
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, &huge), nullptr);
    SAFEARRAYBOUND none{0, 0};
    SAFEARRAY* empty = SafeArrayCreate(VT_BOOL, 1, &none);
    ASSERT_NE(empty, nullptr);
    LONG index = 0;
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(SafeArrayPutElement(empty, &index, &flag), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

// Counts live instances through the caller's int, so the test can see when the last reference
// goes. CreateInstance hands out the factory itself through QueryInterface.
class CountedObject final : public platform::ComObject<IClassFactory> {
public:
    explicit CountedObject(int& live) : m_live(live) { ++m_live; }
    ~CountedObject() override { --m_live; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override { return QueryInterface(riid, object); }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
    int& m_live;
};

TEST(ComRuntimeTest, ClassTableResolvesProgIdsIgnoringCaseAndReleasesItsFactories)
{
    int live = 0;
    const CLSID clsid = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    {
        // Adopt takes the new object's first reference. Once this scope ends, the registration
        // alone keeps the object alive.
        const auto factory = platform::ComPtr<IClassFactory>::Adopt(new CountedObject(live));
        ASSERT_EQ(platform::RegisterComClass(u"Test.Counted.1", clsid, factory.Get()), S_OK);
    }
    CLSID found{};
    // The ProgID is matched whatever the case of its letters, but a different version suffix does
    // not match.
    EXPECT_EQ(CLSIDFromProgID(u"TEST.counted.1", &found), S_OK);
    EXPECT_TRUE(found == clsid);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Counted.2", &found), CO_E_CLASSSTRING);

    platform::ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
    EXPECT_TRUE(object);
    const CLSID other = {0x87654321, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    platform::ComPtr<IUnknown> none;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, none.PutVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(none);
    EXPECT_EQ(OleRun(object.Get()), S_OK) << "an object without IRunnableObject counts as running";

    // The object made by CoCreateInstance is the factory itself, so one live instance remains
    // after unregistering. It ends only when that last reference is reset.
    platform::UnregisterAllComClasses();
    EXPECT_EQ(live, 1) << "the created object outlives its registration";
    object.Reset();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Counted.1", &found), CO_E_CLASSSTRING);
}

// GetErrorInfo hands the stored object over and empties the slot. A second call returns S_FALSE
// and a null pointer.
TEST(ComRuntimeTest, ErrorInformationIsHandedOverOnce)
{
    platform::ComPtr<ICreateErrorInfo> creator;
    ASSERT_EQ(CreateErrorInfo(creator.Put()), S_OK);
    OLECHAR description[] = u"refused";
    creator->SetDescription(description);
    EXPECT_EQ(SetErrorInfo(0, creator.Query<IErrorInfo>(IID_IErrorInfo).Get()), S_OK);

    platform::ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(platform::BstrToAnsi(text), "refused");
    SysFreeString(text);
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
    EXPECT_FALSE(info);
}

} // namespace
