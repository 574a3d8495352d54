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
using testsupport::WithValue;
using Steps = std::vector<std::string>;

TEST(MainWndCreate, AnEmptyKeyIsFilledWithTheDefaults)
{
    StoreFile store;
    RecordingMainWnd window;
    ASSERT_TRUE(window.Create(testsupport::kTestWindowTitle));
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
    const std::string before = SettingsKey(WithValue(CompleteSettings(), "DBObserveTime", "\"DBObserveTime\"=dword:00000000\n"));
    store.Write(before);
    RecordingMainWnd window;
    ASSERT_TRUE(window.Create(testsupport::kTestWindowTitle));
    EXPECT_EQ(store.Read(), before);
    EXPECT_EQ(window.m_nObserveTime, 0);
}

TEST(MainWndCreate, ANegativeLoopDelayIsUsedClampedAndLeftAsStored)
{
    StoreFile store;
    std::string lines = WithValue(CompleteSettings(), "LoopDelayTime", "\"LoopDelayTime\"=dword:ffffff00\n");
    lines = WithValue(lines, "DBUpdateTime", "\"DBUpdateTime\"=dword:00000000\n");
    store.Write(SettingsKey(lines));
    RecordingMainWnd window;
    ASSERT_TRUE(window.Create(testsupport::kTestWindowTitle));
    EXPECT_EQ(window.m_nLoopDelay, 10);
    EXPECT_EQ(window.m_nUpdateTime, 100);
    EXPECT_EQ(store.Read(), SettingsKey(lines));
}

TEST(MainWndCreate, AMissingValueRewritesAllFifteenWithZerosReplaced)
{
    StoreFile store;
    std::string lines = WithValue(CompleteSettings(), "DURexp", "");
    lines = WithValue(lines, "DBObserveTime", "\"DBObserveTime\"=dword:00000000\n");
    lines = WithValue(lines, "LoopDelayTime", "\"LoopDelayTime\"=dword:000000fa\n");
    lines = WithValue(lines, "DBUpdateTime", "\"DBUpdateTime\"=dword:00000007\n");
    store.Write(SettingsKey(lines));
    RecordingMainWnd window;
    ASSERT_TRUE(window.Create(testsupport::kTestWindowTitle));
    std::string expected = WithValue(CompleteSettings(), "LoopDelayTime", "\"LoopDelayTime\"=dword:000000fa\n");
    expected = WithValue(expected, "DBUpdateTime", "\"DBUpdateTime\"=dword:00000007\n");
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
        {"switched off", SettingsKey(WithValue(CompleteSettings(), "DURstate", "\"DURstate\"=dword:00000000\n"))},
        {"switched off, values missing", SettingsKey("\"DURstate\"=dword:00000000\n")},
    };
    for (const RefusalCase& c : cases) {
        StoreFile store;
        store.Write(c.settings);
        RecordingMainWnd window;
        EXPECT_FALSE(window.Create(testsupport::kTestWindowTitle)) << c.what;
        EXPECT_FALSE(window.IsWindow()) << c.what;
        EXPECT_EQ(window.destroyed, 1) << c.what;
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
    EXPECT_FALSE(window.Create(testsupport::kTestWindowTitle));
    EXPECT_EQ(window.steps, Steps{"release"});
}

TEST(MainWndDestroy, StopsTheTimerAndReleasesOnce)
{
    StoreFile store;
    store.Write(SettingsKey(CompleteSettings()));
    RecordingMainWnd window;
    ASSERT_TRUE(window.Create(testsupport::kTestWindowTitle));
    EXPECT_TRUE(window.IsTimerRunning());
    window.DestroyWindow();
    window.DestroyWindow();
    EXPECT_FALSE(window.IsWindow());
    EXPECT_FALSE(window.IsTimerRunning());
    EXPECT_EQ(window.destroyed, 1);
    EXPECT_EQ(window.steps, (Steps{"start", "release"}));
}

} // namespace
