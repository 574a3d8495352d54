// The Linux settings store's registry-export text file: escapes, values it cannot read,
// and what a rewrite must leave alone.

#include "config/StoreFile.h"
#include "config/StoreValues.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace testsupport;

const std::string& kKey = kSettingsKeyPath;

TEST(SettingsStore, CreatesTheFileWithHeaderKeyAndValues)
{
    StoreFile store;
    ASSERT_TRUE(platform::CreateStoreKey(kKey));
    ASSERT_TRUE(SetDword("LoopDelayTime", 1000));
    ASSERT_TRUE(SetText("DURpath", "C:\\Data\\\"x\""));
    EXPECT_EQ(store.Read(), "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n"
                            "\"LoopDelayTime\"=dword:000003e8\n"
                            "\"DURpath\"=\"C:\\\\Data\\\\\\\"x\\\"\"\n");
    std::string text;
    ASSERT_TRUE(QueryText("DURpath", text));
    EXPECT_EQ(text, std::string("C:\\Data\\\"x\"") + '\0');
    std::uint32_t value = 0;
    ASSERT_TRUE(QueryDword("LoopDelayTime", value));
    EXPECT_EQ(value, 1000u);
}

TEST(SettingsStore, CreatesTheStoreDirectory)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("etc/voroziver/registry.reg");
    ::setenv("VOROZIVER_REGISTRY", path.c_str(), 1);
    EXPECT_TRUE(platform::CreateStoreKey(kKey));
    EXPECT_TRUE(SetDword("TCPport", 6000));
    ::unsetenv("VOROZIVER_REGISTRY");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SettingsStore, KeyAndValueNamesIgnoreCaseAndTheLastEntryCounts)
{
    StoreFile store;
    store.Write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[hkey_local_machine\\SOFTWARE\\orvanta\\voroziver]\r\n"
                "\"tcpPORT\"=dword:00000001\r\n"
                "\"TCPport\"=dword:00000002\r\n");
    std::uint32_t value = 0;
    ASSERT_TRUE(QueryDword("TCPport", value));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(SetDword("TcpPort", 3));
    ASSERT_TRUE(QueryDword("TCPport", value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(store.Read(), "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[hkey_local_machine\\SOFTWARE\\orvanta\\voroziver]\r\n"
                            "\"tcpPORT\"=dword:00000001\r\n"
                            "\"TcpPort\"=dword:00000003\r\n");
}

TEST(SettingsStore, ValuesThatCannotBeParsedCountAsMissing)
{
    const char* const lines[] = {
        "\"V\"=dword:123456789",  // more than 32 bits
        "\"V\"=dword:",           //
        "\"V\"=dword:12g4",       //
        "\"V\"=\"unterminated",   //
        "\"V\"=\"C:\\Data\"",     // an escape the format does not have
        "\"V\"=\"text\" extra",   //
        "\"V\"=hex:01,02,03,04",  // types this store does not read
        "\"V\"=hex(2):41,00,00,00",
        "\"V\"=-",
        "\"V\" \"x\"",
        "V=\"x\"",
    };
    StoreFile store;
    for (const char* line : lines) {
        store.Write(testsupport::SettingsKey(std::string(line) + "\n"));
        std::string text;
        EXPECT_FALSE(QueryText("V", text)) << line;
    }
}

TEST(SettingsStore, ARewriteKeepsWhatItDoesNotUnderstand)
{
    const std::string before = "Windows Registry Editor Version 5.00\n"
                               "\n"
                               "; kept by hand\n"
                               "[HKEY_CURRENT_USER\\Software\\Orvanta\\VORoziver]\n"
                               "\"TCPport\"=dword:00000001\n"
                               "\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n"
                               "@=\"default\"\n"
                               "\"Blob\"=hex:01,02,\\\n"
                               "  03,04\n"
                               "\"TCPport\"=hex(4):01,00,00,00\n"
                               "\"Odd\"=\"C:\\x\"\n"
                               "\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]\n"
                               "\"InstallationDir\"=\"/opt/robot\"\n"
                               "\n"
                               "[-HKEY_LOCAL_MACHINE\\Software\\Gone]";
    StoreFile store;
    store.Write(before);
    std::uint32_t value = 0;
    EXPECT_FALSE(QueryDword("TCPport", value));
    ASSERT_TRUE(SetDword("TCPport", 6000));
    ASSERT_TRUE(SetText("DURexp", "DURexp.xml"));
    std::string expected = before;
    expected.replace(expected.find("\"TCPport\"=hex(4):01,00,00,00"), 28, "\"TCPport\"=dword:00001770");
    expected.insert(expected.find("\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]") + 1,
                    "\"DURexp\"=\"DURexp.xml\"\n");
    EXPECT_EQ(store.Read(), expected + "\n");
    ASSERT_TRUE(QueryDword("TCPport", value));
    EXPECT_EQ(value, 6000u);
}

TEST(SettingsStore, AValueThatAlreadyReadsSoIsNotRewritten)
{
    StoreFile store;
    store.Write(testsupport::SettingsKey("\"TCPport\"=dword:00001770\n"));
    const auto written = std::filesystem::last_write_time(store.Path());
    ASSERT_TRUE(SetDword("TCPport", 6000));
    EXPECT_EQ(std::filesystem::last_write_time(store.Path()), written);
}

TEST(SettingsStore, ARewriteReplacesTheFileWholeAndLeavesNoTemporary)
{
    StoreFile store;
    store.Write(testsupport::SettingsKey(""));
    std::filesystem::permissions(store.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(SetDword("TCPport", 6000));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store.Dir().Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(std::filesystem::status(store.Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SettingsStore, TextsThatWouldBreakTheFileAreRefused)
{
    StoreFile store;
    const std::string before = testsupport::SettingsKey("\"DURpath\"=\"/data/\"\n");
    store.Write(before);
    EXPECT_FALSE(SetText("DURpath", "/data/\nevil"));
    EXPECT_FALSE(SetText("DURpath", "/data/\r"));
    EXPECT_EQ(store.Read(), before);
}

TEST(SettingsStore, AUtf16ExportIsNeitherReadNorRewritten)
{
    StoreFile store;
    const std::string utf16("\xFF\xFEW\0i\0n\0", 8);
    store.Write(utf16);
    std::string text;
    EXPECT_FALSE(QueryText("DURpath", text));
    EXPECT_FALSE(platform::CreateStoreKey(kKey));
    EXPECT_EQ(store.Read(), utf16);
}

} // namespace
