// The Linux settings store's registry-export text file: escapes, values it cannot read,
// and what a rewrite must leave alone.

#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace testsupport;

// Every test here works on this one settings key.
const std::string& kKey = kSettingsKeyPath;

TEST(SettingsStore, CreatesTheFileWithHeaderKeyAndValues)
{
    StoreFile store;
    // With no file there yet, creating the key writes the export header and the key's bracketed
    // line; each value set afterwards is appended in the order it was set.
    ASSERT_TRUE(platform::CreateStoreKey(kKey));
    ASSERT_TRUE(SetDword("LoopDelayTime", 1000));
    ASSERT_TRUE(SetText("DURpath", "C:\\Data\\\"x\""));
    // A dword is written as eight lowercase hex digits (1000 gives 000003e8); in a text, each
    // backslash and each quote gains an escaping backslash.
    EXPECT_EQ(store.Read(), "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n"
                            "\"LoopDelayTime\"=dword:000003e8\n"
                            "\"DURpath\"=\"C:\\\\Data\\\\\\\"x\\\"\"\n");
    std::string text;
    ASSERT_TRUE(QueryText("DURpath", text));
    // A query returns the unescaped text with its terminating zero counted in.
    EXPECT_EQ(text, std::string("C:\\Data\\\"x\"") + '\0');
    std::uint32_t value = 0;
    ASSERT_TRUE(QueryDword("LoopDelayTime", value));
    EXPECT_EQ(value, 1000u);
}

TEST(SettingsStore, CreatesTheStoreDirectory)
{
    testsupport::TempDir dir;
    // Neither etc nor voroziver exists in the fresh folder; the variable points the store at this
    // path, so creating the key must make both folders.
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
    // A CR LF file whose key header differs in case from the key asked for, holding two entries
    // for one value under different spellings.
    store.Write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[hkey_local_machine\\SOFTWARE\\orvanta\\voroziver]\r\n"
                "\"tcpPORT\"=dword:00000001\r\n"
                "\"TCPport\"=dword:00000002\r\n");
    std::uint32_t value = 0;
    ASSERT_TRUE(QueryDword("TCPport", value));
    // The key is matched ignoring case, and of the two entries the later one counts.
    EXPECT_EQ(value, 2u);
    // Setting rewrites that last entry in place, spelled as the caller spells it; the earlier
    // entry stays as it was, line ends included.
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
        // Each malformed line is stored alone under the settings key; none may read as a value.
        store.Write(testsupport::SettingsKey(std::string(line) + "\n"));
        std::string text;
        EXPECT_FALSE(QueryText("V", text)) << line;
    }
}

TEST(SettingsStore, ARewriteKeepsWhatItDoesNotUnderstand)
{
    // Holds a comment, the same path under another hive, a default value, a hex value continued
    // onto a second line, TCPport in a form the store cannot read, an escape the format lacks,
    // another key, a deletion key and no final line end.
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
    // The hex(4) TCPport is not a readable dword, so the query fails, yet the set below still
    // finds that line.
    EXPECT_FALSE(QueryDword("TCPport", value));
    ASSERT_TRUE(SetDword("TCPport", 6000));
    ASSERT_TRUE(SetText("DURexp", "DURexp.xml"));
    std::string expected = before;
    // 28 is the length of the unreadable TCPport line: setting replaces it in place with the dword
    // form, 6000 being 00001770.
    expected.replace(expected.find("\"TCPport\"=hex(4):01,00,00,00"), 28, "\"TCPport\"=dword:00001770");
    // The new DURexp line goes after the key's last line, just before the blank line that leads
    // into the Version key; every other line stays as it was.
    expected.insert(expected.find("\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]") + 1,
                    "\"DURexp\"=\"DURexp.xml\"\n");
    EXPECT_EQ(store.Read(), expected);
    ASSERT_TRUE(QueryDword("TCPport", value));
    EXPECT_EQ(value, 6000u);
}

TEST(SettingsStore, AValueThatAlreadyReadsSoIsNotRewritten)
{
    StoreFile store;
    store.Write(testsupport::SettingsKey("\"TCPport\"=dword:00001770\n"));
    // The value already holds 6000 (00001770), so setting it again must leave the file untouched,
    // modification time included.
    const auto written = std::filesystem::last_write_time(store.Path());
    ASSERT_TRUE(SetDword("TCPport", 6000));
    EXPECT_EQ(std::filesystem::last_write_time(store.Path()), written);
}

TEST(SettingsStore, ARewriteReplacesTheFileWholeAndLeavesNoTemporary)
{
    StoreFile store;
    store.Write(testsupport::SettingsKey(""));
    // Owner read and write only: the rewrite must carry this mode over to the new file.
    std::filesystem::permissions(store.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(SetDword("TCPport", 6000));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store.Dir().Path())) {
        (void)entry;
        ++entries;
    }
    // A single entry in the folder: the rewrite replaced the file and left no temporary beside it.
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(std::filesystem::status(store.Path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SettingsStore, TextsThatWouldBreakTheFileAreRefused)
{
    StoreFile store;
    const std::string before = testsupport::SettingsKey("\"DURpath\"=\"/data/\"\n");
    store.Write(before);
    // A CR or LF inside a text would end its line early in the file, so both sets are refused and
    // the file stays as it was.
    EXPECT_FALSE(SetText("DURpath", "/data/\nevil"));
    EXPECT_FALSE(SetText("DURpath", "/data/\r"));
    EXPECT_EQ(store.Read(), before);
}

// text with each byte as one UTF-16 unit: Latin-1 characters, as the registry editor saves them.
std::string Utf16(const std::string& text, bool bigEndian)
{
    std::string bytes;
    for (char c : text) {
        // Each byte becomes one 16-bit unit, low byte first for little endian: 'A' gives "A\0",
        // big endian "\0A"; bytes above 7F thus stand for Latin-1 characters.
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

// A CR LF export with a Latin-1 comment line, a hex value continued onto a second line and an
// escaped path; each encoding case below wraps this same text.
const std::string kExport = "Windows Registry Editor Version 5.00\r\n"
                            "\r\n"
                            "; Gr\xFC\xDF" "e\r\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\VORoziver]\r\n"
                            "\"TCPport\"=dword:00000001\r\n"
                            "\"Blob\"=hex:01,02,\\\r\n"
                            "  03,04\r\n"
                            "\"DURpath\"=\"C:\\\\Data\\\\\"\r\n"
                            "\r\n";

// kExport after setting TCPport to 6000 and adding DURexp: the TCPport line changes in place,
// DURexp goes before the closing blank line, and every other byte, the Latin-1 comment included,
// stays.
const std::string kRewritten = "Windows Registry Editor Version 5.00\r\n"
                               "\r\n"
                               "; Gr\xFC\xDF" "e\r\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\VORoziver]\r\n"
                               "\"TCPport\"=dword:00001770\r\n"
                               "\"Blob\"=hex:01,02,\\\r\n"
                               "  03,04\r\n"
                               "\"DURpath\"=\"C:\\\\Data\\\\\"\r\n"
                               "\"DURexp\"=\"DURexp.xml\"\r\n"
                               "\r\n";

struct EncodingCase {
    const char* name;
    std::string before;
    std::string after;
};

TEST(SettingsStore, ReadsAndRewritesAFileInTheEncodingItCameIn)
{
    // Marks FF FE, none and FE FF for UTF-16, EF BB BF ahead of 8-bit text, and bare 8-bit text;
    // each file must come back with its own mark and encoding.
    const EncodingCase cases[] = {
        {"UTF-16 LE with mark, as the registry editor saves it", "\xFF\xFE" + Utf16(kExport, false),
         "\xFF\xFE" + Utf16(kRewritten, false)},
        {"UTF-16 LE without mark", Utf16(kExport, false), Utf16(kRewritten, false)},
        {"UTF-16 BE with mark", "\xFE\xFF" + Utf16(kExport, true), "\xFE\xFF" + Utf16(kRewritten, true)},
        {"8-bit behind a UTF-8 mark", "\xEF\xBB\xBF" + kExport, "\xEF\xBB\xBF" + kRewritten},
        {"8-bit", kExport, kRewritten},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile store;
        store.Write(c.before);
        std::string path;
        ASSERT_TRUE(QueryText("DURpath", path));
        EXPECT_EQ(path, std::string("C:\\Data\\") + '\0');
        // Creating a key that already exists succeeds and adds nothing, as the expected rewrite
        // shows.
        ASSERT_TRUE(platform::CreateStoreKey(kKey));
        ASSERT_TRUE(SetDword("TCPport", 6000));
        ASSERT_TRUE(SetText("DURexp", "DURexp.xml"));
        EXPECT_EQ(store.Read(), c.after);
    }
}

TEST(SettingsStore, AUtf16TextReadsAsUtf8AndWritesBack)
{
    StoreFile store;
    // "DURpath"="/d\u00e4ta/\U0001F916" in UTF-16 LE, the last character a surrogate pair.
    const std::string line = Utf16("\"DURpath\"=\"/d\xE4ta/", false) + "\x3E\xD8\x16\xDD" + Utf16("\"\n", false);
    store.Write("\xFF\xFE" + Utf16(SettingsKey(""), false) + line);
    std::string path;
    ASSERT_TRUE(QueryText("DURpath", path));
    // The Latin-1 byte E4, read as one UTF-16 unit, becomes the two UTF-8 bytes C3 A4, and the
    // surrogate pair becomes a single four-byte UTF-8 character.
    EXPECT_EQ(path, std::string("/d\xC3\xA4ta/\xF0\x9F\xA4\x96") + '\0');

    // Setting another text and then writing the one just read back must restore the original bytes
    // exactly, surrogate pair included.
    ASSERT_TRUE(SetText("DURpath", "/x/"));
    ASSERT_TRUE(SetText("DURpath", path.c_str()));
    EXPECT_EQ(store.Read(), "\xFF\xFE" + Utf16(SettingsKey(""), false) + line);
}

TEST(SettingsStore, AFileThatCannotBeReadIsNeitherReadNorRewritten)
{
    // A UTF-16 LE file with one stray byte at its end: an odd length no UTF-16 file has.
    const std::string cut = "\xFF\xFE" + Utf16(SettingsKey("\"TCPport\"=dword:00001770\r\n"), false) + "\r";
    StoreFile store;
    store.Write(cut);
    std::uint32_t value = 0;
    EXPECT_FALSE(QueryDword("TCPport", value));
    EXPECT_FALSE(platform::CreateStoreKey(kKey));
    EXPECT_FALSE(SetDword("TCPport", 1));
    // The file is neither read, nor given a key, nor rewritten: it keeps its bytes.
    EXPECT_EQ(store.Read(), cut);

    // The store's path then names a directory, so each call fails and the directory stays.
    store.MakeUnwritable();
    EXPECT_FALSE(QueryDword("TCPport", value));
    EXPECT_FALSE(platform::CreateStoreKey(kKey));
    EXPECT_FALSE(SetDword("TCPport", 1));
    EXPECT_TRUE(std::filesystem::is_directory(store.Path()));
}

TEST(SettingsStore, ATextThatUtf16CannotHoldIsRefusedForAUtf16File)
{
    StoreFile store;
    const std::string before = "\xFF\xFE" + Utf16(SettingsKey(""), false);
    store.Write(before);
    // The lone byte E4 is not UTF-8, so it cannot be turned into UTF-16; the set fails and the
    // file keeps its bytes.
    EXPECT_FALSE(SetText("DURpath", "/d\xE4ta/")); // Latin-1, no UTF-8
    EXPECT_EQ(store.Read(), before);

    // An 8-bit file stores the bytes as they are given, so the same text is accepted there.
    store.Write(SettingsKey(""));
    EXPECT_TRUE(SetText("DURpath", "/d\xE4ta/")); // an 8-bit file takes any byte
}

// A trailing backslash carries a value on to the next line; a key's header still opens its
// key, and a value added behind such a line must not become part of it.
TEST(SettingsStore, ALineLeftOpenByABackslashSwallowsNeitherAKeyNorANewValue)
{
    // An open line at the start, at the key's end or just before the next key's header; in each
    // case the new value must be inserted as a line of its own, ahead of any continued entry.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"open line before the key's header", "\\\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n",
         "\\\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n\"TCPport\"=dword:00001770\n"},
        {"open line at the end of the key", SettingsKey("\"A\"=\"a\"\n\"Blob\"=hex:01,\\\n"),
         SettingsKey("\"A\"=\"a\"\n\"TCPport\"=dword:00001770\n\"Blob\"=hex:01,\\\n")},
        {"open line before the next key",
         SettingsKey("\"Blob\"=hex:01,\\\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]\n"),
         SettingsKey("\"TCPport\"=dword:00001770\n\"Blob\"=hex:01,\\\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile store;
        store.Write(c.before);
        ASSERT_TRUE(SetDword("TCPport", 6000));
        EXPECT_EQ(store.Read(), c.after);
        std::uint32_t value = 0;
        // Reading 6000 back shows the added line parsed as a value of its own, not as the tail of
        // the continued line.
        ASSERT_TRUE(QueryDword("TCPport", value));
        EXPECT_EQ(value, 6000u);
    }
}

// Setting the entry that ends a file without a final line end: only that entry changes. The
// line before it keeps its own line end, which need not be the file's where an editor mixed
// them, and the file still ends without one.
TEST(SettingsStore, ASetLastLineWithoutLineEndChangesNoOtherLine)
{
    const std::string settings = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]";
    const std::string version = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]";
    const std::string crlfHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Files that end without a final line end, each with a mix of line ends an editor could leave;
    // the set entry changes alone and the file still ends without a line end.
    const struct {
        const char* name;
        std::string key;
        std::string value;
        std::string before;
        std::string after;
    } cases[] = {
        {"a value line without a value, in a file whose first line alone ends in CR LF",
         "Software\\Orvanta\\Version", "InstallationDir",
         "\r\n" + settings + "\n" + version + "\n\"InstallationDir\"=",
         "\r\n" + settings + "\n" + version + "\n\"InstallationDir\"=\"/x/\""},
        {"a CR LF file whose key header an editor ended in LF", kKey, "DURpath",
         crlfHeader + settings + "\n\"DURpath\"=\"/old/\"", crlfHeader + settings + "\n\"DURpath\"=\"/x/\""},
        {"an empty line ended in LF before it, in a CR LF file", kKey, "DURpath",
         crlfHeader + settings + "\r\n\n\"DURpath\"=\"/old/\"",
         crlfHeader + settings + "\r\n\n\"DURpath\"=\"/x/\""},
        {"an LF file", kKey, "DURpath", SettingsKey("\"DURpath\"=\"/old/\""), SettingsKey("\"DURpath\"=\"/x/\"")},
        {"an entry a backslash carries on to the end", kKey, "DURpath",
         crlfHeader + settings + "\r\n\"DURpath\"=hex(2):2f,00,\\\r\n  00",
         crlfHeader + settings + "\r\n\"DURpath\"=\"/x/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile store;
        store.Write(c.before);
        // kRegSz with size 4: "/x/" plus its terminating zero.
        ASSERT_TRUE(platform::SetStoreValue(c.key, c.value, platform::kRegSz, "/x/", 4));
        EXPECT_EQ(store.Read(), c.after);
        char text[8] = {};
        std::uint32_t size = sizeof text;
        // The query gets an 8-byte buffer and returns size 4, the zero included.
        ASSERT_TRUE(platform::QueryStoreValue(c.key, c.value, text, size));
        EXPECT_EQ(std::string(text, size), std::string("/x/") + '\0');
    }
}

TEST(SettingsStore, AnAddedLastLineEndsThePreviousOneAsTheFileDoes)
{
    StoreFile store;
    // The comment line has no line end; adding the key must end it with CR LF, the line end of the
    // file's first line, before a blank line and the key's header.
    store.Write("Windows Registry Editor Version 5.00\r\n; no line end");
    ASSERT_TRUE(platform::CreateStoreKey(kKey));
    EXPECT_EQ(store.Read(), "Windows Registry Editor Version 5.00\r\n; no line end\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\r\n");
}

} // namespace
