// The Windows program as it runs: settings in the registry, one instance, a hidden window
// that takes power broadcasts and ends on WM_CLOSE.
#include "platform/SettingsStore.h"
#include "tests/link/HostilePeer.h"
#include "platform/win32/testing/Win32TestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/win32/WineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
        EXPECT_EQ(exitCode, 78u) << "a refusal ends with the status of its reason, as on Linux";
    }
    {
        SCOPED_TRACE("a setting it cannot use: ends at once, and writes nothing");
        ASSERT_TRUE(SetNumber("DURstate", 1));
        ASSERT_TRUE(SetNumber("TCPport", 70000));
        platform::testing::ChildProcess program;
        ASSERT_TRUE(program.Start(ProgramPath()));
        ASSERT_TRUE(program.WaitForExit(kWaitMs, exitCode));
        EXPECT_EQ(exitCode, 78u);
        EXPECT_EQ(Number("TCPport"), 70000u);
        EXPECT_EQ(Number("LoopDelayTime"), 0xFFFFFFFFu) << "a missing value written by a refused start";
        ASSERT_TRUE(platform::testing::DeleteStoreKey(kSettingsKey));
    }

    ASSERT_TRUE(SetNumber("DURstate", 1));
    platform::testing::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramPath()));
    ASSERT_TRUE(platform::testing::WaitForWindow(kTitle, true, kWaitMs));
    EXPECT_FALSE(platform::testing::WindowVisible(kTitle));
    EXPECT_FALSE(platform::testing::ProcessHasConsole(program.Id())) << "the program has a console";
    // A value that was missing is written back with its default, a moment after the window
    // appeared.
    EXPECT_TRUE(WaitForNumber("LoopDelayTime", 1000u, kWaitMs)) << Number("LoopDelayTime");
    EXPECT_EQ(Number("DURstate"), 1u);

    {
        SCOPED_TRACE("second instance");
        platform::testing::ChildProcess second;
        ASSERT_TRUE(second.Start(ProgramPath()));
        ASSERT_TRUE(second.WaitForExit(kWaitMs, exitCode));
        EXPECT_EQ(exitCode, 75u);
        EXPECT_TRUE(platform::testing::WindowExists(kTitle));
    }

    // The system sends no broadcast when the host sleeps under Wine; the test posts them.
    EXPECT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::testing::kMsgPowerBroadcast, platform::testing::kPowerEventSuspend));
    EXPECT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::testing::kMsgPowerBroadcast, platform::testing::kPowerEventResumeSuspend));
    EXPECT_FALSE(program.WaitForExit(300, exitCode));

    ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, kCloseMessage, 0));
    ASSERT_TRUE(program.WaitForExit(kWaitMs, exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(platform::testing::WindowExists(kTitle));
}

// The subsystem field of a program's PE header: 2 graphical, 3 console; 0 if unreadable.
unsigned PeSubsystem(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto read32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    const std::size_t header = read32(0x3C);
    // The signature, the 20-byte file header, then the optional header, whose subsystem
    // field sits at the same offset in 32- and 64-bit programs.
    const std::size_t subsystem = header + 4 + 20 + 68;
    if (header == 0 || subsystem + 2 > bytes.size() || std::memcmp(bytes.data() + header, "PE\0\0", 4) != 0)
        return 0;
    return static_cast<unsigned char>(bytes[subsystem]) | static_cast<unsigned char>(bytes[subsystem + 1]) << 8;
}

TEST(WindowsPrograms, TheServiceIsGraphicalAndTheToolsAreConsolePrograms)
{
    constexpr unsigned kGraphical = 2;
    constexpr unsigned kConsole = 3;
    const struct {
        const char* path;
        unsigned subsystem;
    } programs[] = {{VOROZIVER_BINARY, kGraphical}, {SIMULATOR_BINARY, kConsole}, {INSPECTOR_BINARY, kConsole}};
    for (const auto& program : programs)
        EXPECT_EQ(PeSubsystem(win32test::WindowsPath(program.path)), program.subsystem) << program.path;
}

TEST(WindowsProgram, MainThreadIdleEveryReceiverNormalAcrossReconnects)
{
    constexpr int kIdle = -15;
    constexpr int kNormal = 0;
    testsupport::HostilePeer peer(testsupport::PeerBehaviour::Good, 0, 0, /*closeAfterPoll=*/true);
    ASSERT_NE(peer.Port(), 0);
    testsupport::TempDir data;
    ASSERT_TRUE(platform::testing::DeleteStoreKey(kSettingsKey));
    // Every value, as an incomplete key takes the defaults for its zeros as well: a full poll
    // every ten seconds instead of at every tick, and a reconnect as slow.
    for (const auto& [name, value] : {std::pair<const char*, std::uint32_t>{"DBFirstUpdateTime", 0},
                                      {"DBObserveTime", 1000}, {"DBUpdateTime", 0}, {"LoopDelayTime", 200},
                                      {"DURstate", 1}, {"TCPport", peer.Port()}})
        ASSERT_TRUE(SetNumber(name, value));
    for (const auto& [name, text] :
         {std::pair<const char*, std::string>{"VxWorksHost", "127.0.0.1"}, {"DURpath", data.Path().string() + "\\"},
          {"DURdat", "DURdat.bin"}, {"DURbak", "DURdat.bak"}, {"DURpar", "DURpar.xml"}, {"DURcmd", "DURcmd.xml"},
          {"DURmtc", "DURmtc.xml"}, {"DURrpl", "DURrpl.xml"}, {"DURexp", "DURexp.xml"}})
        ASSERT_TRUE(win32test::SetText(kSettingsKey, name, text));

    platform::testing::ChildProcess program;
    ASSERT_TRUE(program.Start(ProgramPath()));
    std::set<unsigned> normal;
    int mostIdle = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peer.Connections() < 6 && std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        int idle = 0;
        for (const auto& [id, priority] : platform::testing::ThreadPriorities(program.Id())) {
            idle += priority == kIdle;
            if (priority == kNormal)
                normal.insert(id);
            EXPECT_TRUE(priority == kIdle || priority == kNormal) << "thread " << id << " at " << priority;
        }
        EXPECT_LE(idle, 1) << "only the main thread runs idle";
        mostIdle = std::max(mostIdle, idle);
        // Not faster: each look asks the Wine server for a snapshot, and the program's main
        // thread, at idle priority, would wait behind that.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(peer.Connections(), 6);
    EXPECT_EQ(mostIdle, 1) << "the main thread never ran idle";
    EXPECT_GE(normal.size(), 3u) << "too few receiver threads seen";
    ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, kCloseMessage, 0));
    unsigned exitCode = 99;
    EXPECT_TRUE(program.WaitForExit(kWaitMs, exitCode));
}

} // namespace
