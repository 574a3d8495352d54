// Creation and destruction of the main window over a real settings file.

#include "config/StoreFile.h"
#include "mainwnd/RecordingMainWnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testsupport::CompleteSettings;
using testsupport::RecordingMainWnd;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithDword;
using testsupport::WithValue;
using Steps = std::vector<std::string>;

TEST(MainWndCreate, AnEmptyKeyIsFilledWithTheDefaults)
{
    StoreFile store;
    RecordingMainWnd window;
    ASSERT_TRUE(window.StartLoop());
    EXPECT_EQ(store.Read(), SettingsKey(CompleteSettings()));
    EXPECT_EQ(window.m_nFirstUpdateTime, 10000);
    EXPECT_EQ(window.m_nUpdateCountdown, 0);
    EXPECT_EQ(window.m_nObserveCountdown, 0);
    EXPECT_EQ(window.m_strTmpFile, "$DURtmp.bin");
    EXPECT_EQ(window.m_strKey, "Software\\Orvanta\\VORoziver");
    EXPECT_EQ(window.m_strVersionKey, "Software\\Orvanta\\Version");
    EXPECT_EQ(window.m_nMaintenanceLatch, MAINT_DUE);
    EXPECT_EQ(window.m_nPowerState, POWER_RUNNING);
    EXPECT_EQ(window.steps, Steps{"start"});
}

TEST(MainWndCreate, ACompleteKeyIsNotWrittenEvenWithZeroValues)
{
    StoreFile store;
    const std::string before = SettingsKey(WithDword(CompleteSettings(), "DBObserveTime", 0));
    store.Write(before);
    RecordingMainWnd window;
    ASSERT_TRUE(window.StartLoop());
    EXPECT_EQ(store.Read(), before);
    EXPECT_EQ(window.m_nObserveTime, 0);
}

TEST(MainWndCreate, ANegativeLoopDelayIsUsedClampedAndLeftAsStored)
{
    StoreFile store;
    std::string lines = WithDword(CompleteSettings(), "LoopDelayTime", 0xffffff00);
    lines = WithDword(lines, "DBUpdateTime", 0);
    store.Write(SettingsKey(lines));
    RecordingMainWnd window;
    ASSERT_TRUE(window.StartLoop());
    EXPECT_EQ(window.m_nLoopDelay, 10);
    EXPECT_EQ(window.m_nUpdateTime, 100);
    EXPECT_EQ(store.Read(), SettingsKey(lines));
}

TEST(MainWndCreate, AMissingValueRewritesAllFifteenWithZerosReplaced)
{
    StoreFile store;
    std::string lines = WithValue(CompleteSettings(), "DURexp", "");
    lines = WithDword(lines, "DBObserveTime", 0);
    lines = WithDword(lines, "LoopDelayTime", 250);
    lines = WithDword(lines, "DBUpdateTime", 7);
    store.Write(SettingsKey(lines));
    RecordingMainWnd window;
    ASSERT_TRUE(window.StartLoop());
    std::string expected = WithDword(CompleteSettings(), "LoopDelayTime", 250);
    expected = WithDword(expected, "DBUpdateTime", 7);
    EXPECT_EQ(store.Read(), SettingsKey(expected));
    EXPECT_EQ(window.m_nObserveCountdown, 0) << "loaded before the defaults";
    EXPECT_EQ(window.m_nObserveTime, 5000);
}

struct RefusalCase {
    const char* what;
    std::string settings;
};

TEST(MainWndCreate, RefusedCreationWritesNothingAndDestroysTheWindow)
{
    const RefusalCase cases[] = {
        {"switched off", SettingsKey(WithDword(CompleteSettings(), "DURstate", 0))},
        {"switched off, values missing", SettingsKey(testsupport::DwordLine("DURstate", 0))},
    };
    for (const RefusalCase& c : cases) {
        StoreFile store;
        store.Write(c.settings);
        RecordingMainWnd window;
        EXPECT_FALSE(window.StartLoop()) << c.what;
        EXPECT_FALSE(window.LoopRunning()) << c.what;
        EXPECT_EQ(window.ended, 1) << c.what;
        EXPECT_EQ(window.steps, Steps{"release"}) << c.what;
        EXPECT_FALSE(window.IsTimerRunning()) << c.what;
        EXPECT_EQ(store.Read(), c.settings) << c.what;
    }
}

TEST(MainWndCreate, ASettingsKeyThatCannotBeWrittenRefusesCreation)
{
    StoreFile store;
    store.MakeUnwritable();
    RecordingMainWnd window;
    EXPECT_FALSE(window.StartLoop());
    EXPECT_EQ(window.steps, Steps{"release"});
}

TEST(MainWndDestroy, StopsTheTimerAndReleasesOnce)
{
    StoreFile store;
    store.Write(SettingsKey(CompleteSettings()));
    RecordingMainWnd window;
    ASSERT_TRUE(window.StartLoop());
    EXPECT_TRUE(window.IsTimerRunning());
    window.EndLoop();
    window.EndLoop();
    EXPECT_FALSE(window.LoopRunning());
    EXPECT_FALSE(window.IsTimerRunning());
    EXPECT_EQ(window.ended, 1);
    EXPECT_EQ(window.steps, (Steps{"start", "release"}));
}

} // namespace
