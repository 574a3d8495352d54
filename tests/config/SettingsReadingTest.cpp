// The one reading of the settings: what it takes into the settings, what it finds, and that
// only the missing values are ever written.

#include "config/SettingsReading.h"
#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::CompleteSettings;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithDword;
using testsupport::WithValue;

// Each reading, default write and refusal in these tests goes through this one settings key.
const std::string& kKey = testsupport::kSettingsKeyPath;

#ifdef _WIN32
// The platform's path separator, so that one set of expected texts and paths holds on Windows and
// elsewhere.
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif

// Collects the finding texts in the order the reading holds them, so a test can compare the whole
// list, order included, or take its first.
std::vector<std::string> Texts(const SettingsReading& reading)
{
    std::vector<std::string> texts;
    for (const SettingsFinding& finding : reading.findings)
        texts.push_back(finding.text);
    return texts;
}

TEST(SettingsReading, TakesPresentValuesAsWrittenAndWritesNothing)
{
    StoreFile store;
    const std::string dir = store.Dir().Path().string();
    // Complete settings rooted at the store's folder, then DBObserveTime 0 and LoopDelayTime 5:
    // present but unusual values, to show they are taken as stored rather than replaced.
    std::string lines = WithDword(CompleteSettings(dir), "DBObserveTime", 0);
    lines = WithDword(lines, "LoopDelayTime", 5);
    // Kept to compare with the file afterwards: a reading with nothing missing must leave the file
    // byte for byte.
    const std::string before = SettingsKey(lines);
    store.Write(before);
    CSettings settings;
    const SettingsReading reading = ReadSettingsForUse(settings, kKey);
    EXPECT_TRUE(reading.Usable());
    EXPECT_TRUE(reading.missing.empty());
    EXPECT_EQ(settings.m_nObserveTime, 0) << "a present 0 is a 0";
    EXPECT_EQ(settings.m_nLoopDelay, 5) << "kept as stored; KeepTimesInRange is the caller's";
    // The folder's path string has no trailing separator, so the reading appends one and reports
    // it as a finding that still leaves the reading usable.
    EXPECT_EQ(settings.m_strPath, dir + kSeparator) << "the directory it names";
    // Whole-vector equality, so both texts and their order are checked: the LoopDelayTime note
    // comes before the DURpath note.
    EXPECT_EQ(Texts(reading), (std::vector<std::string>{
                                  "LoopDelayTime: 5 ms is used as 10 ms",
                                  "DURpath: \"" + dir + "\" has no trailing " + kSeparator +
                                      "; the data directory is " + dir + kSeparator,
                              }));
    EXPECT_EQ(store.Read(), before);
}

TEST(SettingsReading, NotesMissingValuesAndWritesOnlyThem)
{
    StoreFile store;
    // This time the folder ends in a separator, so no trailing-separator finding joins the list.
    const std::string dir = store.Dir().Path().string() + kSeparator;
    // Replaces the lines of DBUpdateTime and DURexp with nothing, so both are missing, and stores
    // TCPport as 70000, present but past the port range.
    const std::string lines = WithDword(WithValue(WithValue(CompleteSettings(dir), "DBUpdateTime", ""), "DURexp", ""),
                                        "TCPport", 70000);
    store.Write(SettingsKey(lines));
    CSettings settings;
    SettingsReading reading = ReadSettingsForUse(settings, kKey);
    EXPECT_EQ(reading.missing, (std::vector<std::string>{"DBUpdateTime", "DURexp"}));
    // A missing value is not read, so the setting keeps the 0 it had before the reading.
    EXPECT_EQ(settings.m_nUpdateTime, 0) << "left in its not-read state";
    // Missing values are findings, not problems: only the out-of-range port counts as a problem.
    EXPECT_EQ(reading.Problems(), std::vector<std::string>{"TCPport: 70000 is not a port number (1 to 65535)"});
    EXPECT_EQ(Texts(reading).front(), "DBUpdateTime: not set, the service writes its default 10");

    // Writes only the names in reading.missing; the second reading then finds both present,
    // DBUpdateTime's default of 10 held as 10000 in the setting.
    ASSERT_TRUE(WriteMissingDefaults(reading, kKey));
    reading = ReadSettingsForUse(settings, kKey);
    EXPECT_TRUE(reading.missing.empty());
    EXPECT_EQ(settings.m_nUpdateTime, 10000);
    // The port was present, so the default write left it at 70000 and it is still the one problem.
    EXPECT_EQ(settings.m_nPort, 70000) << "a present value, unusable as it is, is never written";
    // With a single problem the refusal is that text alone, with no count of further problems.
    EXPECT_EQ(SettingsRefusalText(reading.Problems()), "TCPport: 70000 is not a port number (1 to 65535)");
}

// Three problems: the first one is named and the other two are counted; the suffix differs by
// platform.
TEST(SettingsReading, TheRefusalNamesTheFirstProblemAndHowManyMore)
{
#ifdef _WIN32
    EXPECT_EQ(SettingsRefusalText({"a", "b", "c"}), "a (2 more)") << "the Windows program has no --check";
#else
    EXPECT_EQ(SettingsRefusalText({"a", "b", "c"}), "a (2 more: voroziver --check lists them)");
#endif
}

// One stored form of a value: a label for the trace, the value's name, the text right of "name"=
// and the expected problem, an empty string for a usable value.
struct ShapeCase {
    const char* what;
    const char* name;
    std::string data; // right of "name"=
    const char* problem; // empty: usable
};

// The forms a value can take in the store, as the program reads them on this platform.
TEST(SettingsReading, AValueInAnotherFormIsUnusable)
{
    // Boundaries come in pairs: 254 characters is usable and 255 is not; dword 0020c49b is 2147483
    // seconds and usable, one more is out of range. Registry-only forms are checked on Windows;
    // elsewhere the file cannot hold a hex form at all.
    const ShapeCase cases[] = {
        {"a number as a text", "TCPport", "\"abc\"", "TCPport: not a number (dword) value"},
        {"a text as a number", "DURexp", "dword:00000001", "DURexp: not a text (string) value"},
        {"a 254-character text", "DURexp", "\"" + std::string(254, 'e') + "\"", ""},
        {"a 255-character text", "DURexp", "\"" + std::string(255, 'e') + "\"",
         "DURexp: text of 255 characters is too long (at most 254)"},
        {"DURstate 2", "DURstate", "dword:00000002", "DURstate: 2 is neither 1 (run) nor 0 (switched off)"},
        {"an empty file name", "DURbak", "\"\"", "DURbak: \"\" is not a file name"},
        {"a file name ..", "DURbak", "\"..\"", "DURbak: \"..\" is not a file name"},
        {"a backslash in a file name", "DURbak", "\"a\\\\b\"", "DURbak: \"a\\b\" is a path, not a file name"},
        {"0.0.0.0", "VxWorksHost", "\"0.0.0.0\"", "VxWorksHost: \"0.0.0.0\" is not a dotted IPv4 address"},
        {"the longest time", "DBFirstUpdateTime", "dword:0020c49b", ""},
        {"a second past it", "DBFirstUpdateTime", "dword:0020c49c",
         "DBFirstUpdateTime: 2147484 seconds is out of range (0 to 2147483)"},
#ifdef _WIN32
        {"a number of 2 bytes", "TCPport", "hex(4):70,17", "TCPport: not a number (dword) value"},
        {"a binary of 4 bytes", "TCPport", "hex:70,17,00,00", "TCPport: not a number (dword) value"},
        {"an expandable text", "DURexp", "hex(2):65,00", ""},
#else
        {"a form the file cannot hold", "TCPport", "hex:70,17,00,00",
         "TCPport: not readable as a number (dword:…) or a text (\"…\")"},
#endif
    };
    // One store for all cases; each case overwrites the file before reading.
    StoreFile store;
    const std::string dir = store.Dir().Path().string() + kSeparator;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // WithValue swaps the named value's line in complete settings for the case's line, so
        // exactly one value differs from usable settings.
        const std::string before =
            SettingsKey(WithValue(CompleteSettings(dir), c.name, "\"" + std::string(c.name) + "\"=" + c.data + "\n"));
        store.Write(before);
        CSettings settings;
        const SettingsReading reading = ReadSettingsForUse(settings, kKey);
        // A value in another form is present though unusable, so it is never reported missing and
        // never written as a default.
        EXPECT_TRUE(reading.missing.empty());
        // An empty C string as problem means the reading must report no problems at all.
        const std::vector<std::string> expected = *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{};
        EXPECT_EQ(reading.Problems(), expected);
    }
}

} // namespace
