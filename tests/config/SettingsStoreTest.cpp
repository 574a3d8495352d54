// The settings store on either platform: missing keys and values, and capacity.

#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testsupport;

// The store helpers QueryText, SetText and SetDword always address this same key path, so the
// store calls below and the helpers act on one key.
const std::string& kKey = kSettingsKeyPath;

TEST(SettingsStore, MissingFileKeyOrValueReadsNothingAndSetNeedsTheKey)
{
    StoreFile store;
    std::string text;
    EXPECT_FALSE(QueryText("DURpath", text));
    // SetText fails while the settings key does not exist, because setting a value does not create
    // its key.
    EXPECT_FALSE(SetText("DURpath", "x")) << "a value needs its key";
    store.Write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"DURpath\"=\"x\"\n");
    // The imported text creates only a key at another path, so a value of the same name there is
    // not found.
    EXPECT_FALSE(QueryText("DURpath", text)) << "same name under another key";
    EXPECT_FALSE(SetText("DURpath", "x"));
    // Creating the key lets values be set, but the new key holds no values yet, so the query still
    // fails.
    EXPECT_TRUE(platform::CreateStoreKey(kKey));
    EXPECT_FALSE(QueryText("DURpath", text));
}

TEST(SettingsStore, CapacityIncludesTheTerminatingZero)
{
    StoreFile store;
    ASSERT_TRUE(platform::CreateStoreKey(kKey));
    // SetText stores the text plus its terminating zero: 254 characters make 255 bytes, exactly
    // QueryText's default capacity. The 255 characters below make 256 bytes, one too many.
    ASSERT_TRUE(SetText("Fits", std::string(254, 'a')));
    ASSERT_TRUE(SetText("TooLong", std::string(255, 'b')));
    ASSERT_TRUE(SetDword("Number", 7));

    std::string text;
    ASSERT_TRUE(QueryText("Fits", text));
    // The 255 bytes read include the terminating zero.
    EXPECT_EQ(text.size(), 255u);
    EXPECT_FALSE(QueryText("TooLong", text));

    char small[3] = {'x', 'y', 'z'};
    std::uint32_t size = sizeof small;
    // The four-byte number does not fit in three bytes. The unchanged buffer shows that a failed
    // query writes nothing into it.
    EXPECT_FALSE(platform::QueryStoreValue(kKey, "Number", small, size));
    EXPECT_EQ(std::string(small, 3), "xyz") << "a value that does not fit is not read at all";
}

} // namespace
