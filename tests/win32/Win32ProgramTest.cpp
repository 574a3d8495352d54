// The Windows program as it runs: settings in the registry, one instance, a hidden window
// that takes power broadcasts and ends on WM_CLOSE.
#include "platform/HiddenWindow.h"
#include "platform/SettingsStore.h"
#include "platform/win32/testing/Win32TestSupport.h"
#include "win32/WineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

const std::string kSettingsKey = "Software\\Orvanta\\VORoziver";
const std::string kTitle = "VORoziver";
constexpr unsigned kCloseMessage = 0x0010;
constexpr int kWaitMs = 20000;

std::string ProgramPath() { return win32test::WindowsPath(VOROZIVER_BINARY); }

bool SetNumber(const std::string& name, std::uint32_t value)
{
    return platform::CreateStoreKey(kSettingsKey) &&
           platform::SetStoreValue(kSettingsKey, name, platform::kRegDword, &value, sizeof value);
}

std::uint32_t Number(const std::string& name)
{
    std::uint32_t value = 0xFFFFFFFF;
    std::uint32_t size = sizeof value;
    return platform::QueryStoreValue(kSettingsKey, name, &value, size) ? value : 0xFFFFFFFF;
}

bool WaitForNumber(const std::string& name, std::uint32_t value, int timeoutMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (Number(name) != value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One test, as the program's single-instance mutex and its settings key are the prefix's.
TEST(WindowsProgram, StartsOnceHiddenFollowsPowerBroadcastsAndEndsOnClose)
{
    // From an empty key, whatever an earlier suite left in the prefix.
    ASSERT_TRUE(platform::testing::DeleteStoreKey(kSettingsKey));
    unsigned exitCode = 99;
    {
        SCOPED_TRACE("switched off: ends at once");
        ASSERT_TRUE(SetNumber("DURstate", 0));
        platform::testing::ChildProcess program;
        ASSERT_TRUE(program.Start(ProgramPath()));
        ASSERT_TRUE(program.WaitForExit(kWaitMs, exitCode));
        EXPECT_EQ(exitCode, 0u);
    }

    ASSERT_TRUE(SetNumber("DURstate", 1));
    platform::testing::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramPath()));
    ASSERT_TRUE(platform::testing::WaitForWindow(kTitle, true, kWaitMs));
    EXPECT_FALSE(platform::testing::WindowVisible(kTitle));
    // A value that was missing is written back with its default, a moment after the window
    // appeared.
    EXPECT_TRUE(WaitForNumber("LoopDelayTime", 1000u, kWaitMs)) << Number("LoopDelayTime");
    EXPECT_EQ(Number("DURstate"), 1u);

    {
        SCOPED_TRACE("second instance");
        platform::testing::ChildProcess second;
        ASSERT_TRUE(second.Start(ProgramPath()));
        ASSERT_TRUE(second.WaitForExit(kWaitMs, exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(platform::testing::WindowExists(kTitle));
    }

    // The system sends no broadcast when the host sleeps under Wine; the test posts them.
    EXPECT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::kMsgPowerBroadcast, platform::kPowerEventSuspend));
    EXPECT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::kMsgPowerBroadcast, platform::kPowerEventResumeSuspend));
    EXPECT_FALSE(program.WaitForExit(300, exitCode));

    ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, kCloseMessage, 0));
    ASSERT_TRUE(program.WaitForExit(kWaitMs, exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(platform::testing::WindowExists(kTitle));
}

} // namespace
