// The fifteen settings: reading with unit conversion, defaults, writing back.

#include "config/Settings.h"
#include "config/SettingsDefaults.h"
#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using testsupport::CompleteSettings;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithValue;

// This is the key path the store helpers use. ReadSettings and WriteSettings are handed it
// explicitly.
const std::string& kKey = testsupport::kSettingsKeyPath;
// 2147483647 is the result when seconds times 1000 would overflow, and it is also a value written
// back.
constexpr std::int32_t kLongest = std::numeric_limits<std::int32_t>::max();

TEST(Settings, ResetPutsEverySettingIntoItsNotReadState)
{
    CSettings settings;
    // Every field gets a non-zero value, so the checks below show what ResetSettings clears.
    settings.m_nLoopDelay = settings.m_nObserveTime = settings.m_nUpdateTime = settings.m_nFirstUpdateTime = 5;
    settings.m_nPort = settings.m_nState = 5;
    settings.m_strHost = settings.m_strPath = settings.m_strDatFile = settings.m_strBakFile = "x";
    settings.m_strParFile = settings.m_strCmdFile = settings.m_strRplFile = settings.m_strExpFile = "x";
    settings.m_strMtcFile = settings.m_strKey = "x";
    settings.ResetSettings();
    // The OR of the five fields is zero only when each field is zero.
    EXPECT_EQ(settings.m_nLoopDelay | settings.m_nObserveTime | settings.m_nUpdateTime | settings.m_nFirstUpdateTime |
                  settings.m_nPort,
              0);
    // The run switch resets to -1 rather than 0, because 0 is a value it can be read as (see
    // DefaultsFillOnlyTheNotReadState).
    EXPECT_EQ(settings.m_nState, -1);
    EXPECT_EQ(settings.m_strHost + settings.m_strPath + settings.m_strDatFile + settings.m_strBakFile +
                  settings.m_strParFile + settings.m_strCmdFile + settings.m_strRplFile + settings.m_strExpFile +
                  settings.m_strMtcFile,
              "");
    EXPECT_EQ(settings.m_strKey, "x") << "not a setting";
}

TEST(Settings, ReadsAllFifteenWithTimesInMilliseconds)
{
    StoreFile store;
    store.Write(SettingsKey(CompleteSettings("/srv/dur/")));
    CSettings settings;
    settings.ResetSettings();
    // ReadSettings returns true only when all fifteen values are found and readable. The three
    // update times come back multiplied by 1000, and the loop delay comes back as stored.
    ASSERT_TRUE(settings.ReadSettings(kKey));
    EXPECT_EQ(settings.m_nFirstUpdateTime, 10000);
    EXPECT_EQ(settings.m_nObserveTime, 5000);
    EXPECT_EQ(settings.m_nUpdateTime, 10000);
    EXPECT_EQ(settings.m_nLoopDelay, 1000);
    EXPECT_EQ(settings.m_strPath, "/srv/dur/");
    EXPECT_EQ(settings.m_nState, 1);
    EXPECT_EQ(settings.m_nPort, 6000);
    EXPECT_EQ(settings.m_strHost, settings_defaults::kHost);
    EXPECT_EQ(settings.m_strDatFile + settings.m_strBakFile + settings.m_strParFile + settings.m_strCmdFile +
                  settings.m_strMtcFile + settings.m_strRplFile + settings.m_strExpFile,
              "DURdat.binDURdat.bakDURpar.xmlDURcmd.xmlDURmtc.xmlDURrpl.xmlDURexp.xml");
}

TEST(Settings, AnEmptyKeyGetsEveryDefaultWrittenBack)
{
    StoreFile store;
    CSettings settings;
    settings.ResetSettings();
    // With no key the read fails and leaves every field in its reset state. ApplyDefaultSettings
    // then fills all of them, and WriteSettings must produce exactly the text of
    // CompleteSettings().
    EXPECT_FALSE(settings.ReadSettings(kKey));
    settings.ApplyDefaultSettings();
    settings.WriteSettings(kKey);
    EXPECT_EQ(store.Read(), SettingsKey(CompleteSettings()));

    // A fresh object reads back the key just written. The first update time, stored in seconds,
    // returns as 10000 ms.
    CSettings reread;
    reread.ResetSettings();
    ASSERT_TRUE(reread.ReadSettings(kKey));
    EXPECT_EQ(reread.m_nFirstUpdateTime, 10000);
}

TEST(Settings, AMissingValueLeavesItsFieldAndTheOthersAreStillRead)
{
    StoreFile store;
    // Replacing a value's line with an empty string removes it, so two of the fifteen values are
    // missing.
    store.Write(SettingsKey(WithValue(WithValue(CompleteSettings(), "DBFirstUpdateTime", ""), "DURexp", "")));
    CSettings settings;
    settings.ResetSettings();
    settings.m_strExpFile = "kept";
    // A missing value makes the result false without ending the read. Each missing field keeps
    // what it held, 0 from the reset or "kept" set by hand, and later values are still read.
    EXPECT_FALSE(settings.ReadSettings(kKey));
    EXPECT_EQ(settings.m_nFirstUpdateTime, 0);
    EXPECT_EQ(settings.m_strExpFile, "kept");
    EXPECT_EQ(settings.m_nObserveTime, 5000);
    EXPECT_EQ(settings.m_strMtcFile, "DURmtc.xml") << "read after the missing ones";
}

TEST(Settings, ZeroValuesAreReplacedOnlyWhenDefaultsAreApplied)
{
    StoreFile store;
    // The number zero and the empty string stand as values here, not as missing lines.
    const std::string zeros = WithValue(WithValue(WithValue(CompleteSettings(), "DBObserveTime", "\"DBObserveTime\"=dword:0\n"),
                                                  "TCPport", "\"TCPport\"=dword:00000000\n"),
                                        "VxWorksHost", "\"VxWorksHost\"=\"\"\n");
    store.Write(SettingsKey(zeros));
    CSettings settings;
    settings.ResetSettings();
    // Zero values are present, so the read succeeds and the fields hold 0 and "" as stored.
    ASSERT_TRUE(settings.ReadSettings(kKey)) << "present, so complete";
    EXPECT_EQ(settings.m_nObserveTime, 0);
    EXPECT_EQ(settings.m_nPort, 0);
    EXPECT_EQ(settings.m_strHost, "");

    // ApplyDefaultSettings counts 0 and the empty string as not set, so it replaces them with
    // 5000, 6000 and kHost.
    settings.ApplyDefaultSettings();
    EXPECT_EQ(settings.m_nObserveTime, 5000);
    EXPECT_EQ(settings.m_nPort, 6000);
    EXPECT_EQ(settings.m_strHost, settings_defaults::kHost);
}

TEST(Settings, DefaultsFillOnlyTheNotReadState)
{
    CSettings settings;
    settings.ResetSettings();
    // Unlike the other fields, the run switch counts as unset only at -1. A 0 is kept, as are the
    // hand-set 250 and "/mine/".
    settings.m_nState = 0;
    settings.m_nLoopDelay = 250;
    settings.m_strPath = "/mine/";
    settings.ApplyDefaultSettings();
    EXPECT_EQ(settings.m_nState, 0) << "a run switch read as 0 is a value, not a missing one";
    EXPECT_EQ(settings.m_nLoopDelay, 250);
    EXPECT_EQ(settings.m_strPath, "/mine/");
    // After another reset the switch is -1 again, so ApplyDefaultSettings gives it its default, 1.
    settings.ResetSettings();
    settings.ApplyDefaultSettings();
    EXPECT_EQ(settings.m_nState, 1);
}

// Each case holds the value name, the stored text after '=' in export form, the field it lands in
// (as a member pointer), and the expected milliseconds.
struct TimeCase {
    const char* name;
    const char* stored;
    std::int32_t CSettings::*field;
    std::int32_t expected;
};

TEST(Settings, TimesInSecondsBecomeMillisecondsWithoutOverflow)
{
    // Worked through: 0x0020c49b is 2147483 s, and 2147483 × 1000 = 2147483000, which fits.
    // 0x0020c49c is 2147484 s, and 2147484000 is above 2147483647, so the result is kLongest. The
    // stored ffffffff and 80000000 also give kLongest. The loop delay is not scaled, so ffffffff
    // lands as -1.
    const TimeCase cases[] = {
        {"DBUpdateTime", "dword:00000007", &CSettings::m_nUpdateTime, 7000},
        {"DBUpdateTime", "dword:0020c49b", &CSettings::m_nUpdateTime, 2147483000}, // 2147483 s: still fits
        {"DBUpdateTime", "dword:0020c49c", &CSettings::m_nUpdateTime, kLongest},   // 2147484 s: too long
        {"DBObserveTime", "dword:ffffffff", &CSettings::m_nObserveTime, kLongest},
        {"DBFirstUpdateTime", "dword:80000000", &CSettings::m_nFirstUpdateTime, kLongest},
        {"LoopDelayTime", "dword:000000fa", &CSettings::m_nLoopDelay, 250},   // stored in ms already
        {"LoopDelayTime", "dword:ffffffff", &CSettings::m_nLoopDelay, -1},    // as stored, bit for bit
    };
    StoreFile store;
    for (const TimeCase& c : cases) {
        // Write replaces the whole store each time, and only the one value differs from a complete
        // key, so the read must succeed.
        store.Write(SettingsKey(WithValue(CompleteSettings(), c.name, std::string("\"") + c.name + "\"=" + c.stored + "\n")));
        CSettings settings;
        settings.ResetSettings();
        ASSERT_TRUE(settings.ReadSettings(kKey)) << c.name << " " << c.stored;
        // The member pointer picks the field that this case checks.
        EXPECT_EQ(settings.*c.field, c.expected) << c.name << " " << c.stored;
    }
}

TEST(Settings, TimesAreWrittenInTheirStoredUnit)
{
    StoreFile store;
    CSettings settings;
    settings.ResetSettings();
    settings.ApplyDefaultSettings();
    // Writing divides the update times by 1000 with integer division: 7000 and 7999 both become 7,
    // and 2147483647 becomes 2147483, 0x0020c49b. The loop delay 250 is written as 0xfa.
    settings.m_nLoopDelay = 250;
    settings.m_nUpdateTime = 7000;
    settings.m_nObserveTime = 7999; // the remainder is dropped
    settings.m_nFirstUpdateTime = kLongest;
    settings.WriteSettings(kKey);
    const std::string text = store.Read();
    EXPECT_NE(text.find("\"LoopDelayTime\"=dword:000000fa\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"DBUpdateTime\"=dword:00000007\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"DBObserveTime\"=dword:00000007\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"DBFirstUpdateTime\"=dword:0020c49b\n"), std::string::npos) << text;
}

TEST(Settings, AStringOver254CharactersCountsAsMissingAndIsOverwritten)
{
    StoreFile store;
    // A slash, 252 characters and a slash make 254, which fits with its terminator. The
    // 255-character DURexp value does not fit.
    const std::string path254 = "/" + std::string(252, 'p') + "/";
    store.Write(SettingsKey(WithValue(CompleteSettings(path254), "DURexp", "\"DURexp\"=\"" + std::string(255, 'e') + "\"\n")));
    CSettings settings;
    settings.ResetSettings();
    // The oversized value reads like a missing one: the read fails and the field stays empty.
    // Defaults then fill it, and WriteSettings overwrites the stored value, so the store again
    // equals the complete key.
    EXPECT_FALSE(settings.ReadSettings(kKey));
    EXPECT_EQ(settings.m_strPath, path254) << "254 characters still fit";
    EXPECT_EQ(settings.m_strExpFile, "");
    settings.ApplyDefaultSettings();
    settings.WriteSettings(kKey);
    EXPECT_EQ(store.Read(), SettingsKey(CompleteSettings(path254)));
}

TEST(Settings, ANumberStoredAsAShortStringCountsAsMissing)
{
    StoreFile store;
    // The port value is stored as text instead of a number, so it is not read and the port keeps
    // its reset 0.
    store.Write(SettingsKey(WithValue(CompleteSettings(), "TCPport", "\"TCPport\"=\"80\"\n")));
    CSettings settings;
    settings.ResetSettings();
    EXPECT_FALSE(settings.ReadSettings(kKey));
    EXPECT_EQ(settings.m_nPort, 0);
}

#ifndef _WIN32
// The Linux store cannot hold a line break in a text; the registry can, so this failure has no
// counterpart there.
TEST(Settings, AFailedWriteDoesNotStopTheOthers)
{
    StoreFile store;
    CSettings settings;
    settings.ResetSettings();
    settings.m_strHost = "a\nb"; // a line break cannot be stored
    // The host is not empty, so the defaults leave it alone and its write fails. WriteSettings
    // still writes the other fourteen values, so only the host line is absent.
    settings.ApplyDefaultSettings();
    settings.WriteSettings(kKey);
    EXPECT_EQ(store.Read(), SettingsKey(WithValue(CompleteSettings(), "VxWorksHost", "")));
}
#endif

TEST(Settings, AStoreThatCannotBeWrittenStaysUnreadable)
{
    StoreFile store;
    // After this, WriteSettings cannot create the key, and the read that follows fails as well.
    store.MakeUnwritable();
    CSettings settings;
    settings.ResetSettings();
    settings.ApplyDefaultSettings();
    settings.WriteSettings(kKey);
    EXPECT_FALSE(settings.ReadSettings(kKey));
}

} // namespace

namespace {

// KeepTimesInRange clamps the loop delay into 10 to 60000 ms and raises the update time to at
// least 100 ms. For example, -256 becomes 10, 2147483647 becomes 60000, and 99 becomes 100, while
// 3600000 stays.
TEST(Settings, TimesAreKeptInTheRangeTheyAreUsedIn)
{
    struct Case {
        std::int32_t loopDelay, updateTime;
        std::int32_t usedLoopDelay, usedUpdateTime;
    };
    const Case cases[] = {
        {1000, 10000, 1000, 10000},       // sane values stay
        {-256, 10000, 10, 10000},         // dword ffffff00: never ran out
        {0, 0, 10, 100},                  // a complete key with zeros: a hundred polls a second
        {kLongest, 10000, 60000, 10000},  // a timer that would never fire
        {10, 99, 10, 100},
        {60000, 3600000, 60000, 3600000}, // long poll periods are allowed
    };
    for (const Case& c : cases) {
        CSettings settings;
        settings.m_nLoopDelay = c.loopDelay;
        settings.m_nUpdateTime = c.updateTime;
        settings.KeepTimesInRange();
        EXPECT_EQ(settings.m_nLoopDelay, c.usedLoopDelay) << c.loopDelay;
        EXPECT_EQ(settings.m_nUpdateTime, c.usedUpdateTime) << c.updateTime;
    }
}

} // namespace

// DURmetrics is read only by ReadOptionalSettings. An absolute path is kept, and an absent, empty,
// numeric or relative value leaves the field empty.
TEST(Settings, TheMetricsFileIsOptionalAndNeverWrittenBack)
{
    StoreFile store;
#ifdef _WIN32
    const std::string fullPath = "C:\\ProgramData\\textfile_inputs\\dur.prom";
#else
    const std::string fullPath = "/var/lib/textfile/dur.prom";
#endif
    const std::string withMetrics = SettingsKey(CompleteSettings() + "\"DURmetrics\"=" + testsupport::Quoted(fullPath) + "\n");
    struct Case {
        const char* what;
        std::string stored;
        const char* expected;
    } cases[] = {
        {"absent", SettingsKey(CompleteSettings()), ""},
        {"empty", SettingsKey(CompleteSettings() + "\"DURmetrics\"=\"\"\n"), ""},
        {"a full path", withMetrics, fullPath.c_str()},
        {"a number", SettingsKey(CompleteSettings() + "\"DURmetrics\"=dword:00000001\n"), ""},
        {"a relative path", SettingsKey(CompleteSettings() + "\"DURmetrics\"=\"dur.prom\"\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.Write(c.stored);
        CSettings settings;
        settings.ResetSettings();
        // The field is filled beforehand, so an empty result shows that ReadOptionalSettings
        // clears it rather than leaving it untouched.
        settings.m_strMetricsFile = "left from before";
        EXPECT_TRUE(settings.ReadSettings(kKey)) << "not one of the fifteen: its absence completes nothing";
        settings.ReadOptionalSettings(kKey);
        EXPECT_EQ(settings.m_strMetricsFile, c.expected);
    }

    // A start that writes the defaults back leaves the setting as the administrator wrote it.
    store.Write(withMetrics);
    CSettings settings;
    settings.ResetSettings();
    // The optional read fills the field from the stored full path before it is changed in memory.
    settings.ReadOptionalSettings(kKey);
    settings.m_strMetricsFile = "changed in memory";
    settings.ApplyDefaultSettings();
    // WriteSettings writes only the fifteen values, so the stored metrics path is left as it was.
    settings.WriteSettings(kKey);
    std::string stored;
    ASSERT_TRUE(testsupport::QueryText("DURmetrics", stored));
    // QueryText returns the stored bytes, and those include the terminating zero.
    EXPECT_EQ(stored, fullPath + '\0');
}
