// The Windows side of the platform seam, against the real system services (under Wine in
// the cross builds): the registry, file attributes and sharing, the named mutex, the ini
// reader and the main loop's hidden window with its timer and power broadcasts.
#include "platform/Files.h"
#include "platform/ForeignFiles.h"
#include "platform/IniFile.h"
#include "platform/InstanceLock.h"
#include "platform/MainLoop.h"
#include "platform/SettingsStore.h"
#include "platform/win32/testing/Win32TestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

std::string UniqueName(const std::string& stem)
{
    std::random_device entropy;
    return stem + std::to_string(entropy()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A key of its own for each test, below the test prefix's HKEY_LOCAL_MACHINE.
class RegistryStore : public ::testing::Test {
protected:
    const std::string m_key = "Software\\VORoziverTests\\" + UniqueName("run");
};

TEST_F(RegistryStore, ValuesComeBackAsWrittenWithinTheirCapacity)
{
    ASSERT_TRUE(platform::CreateStoreKey(m_key));
    const std::uint32_t number = 0x1770;
    ASSERT_TRUE(platform::SetStoreValue(m_key, "TCPport", platform::kRegDword, &number, 4));
    const char text[] = "C:\\Inetpub\\wwwroot\\DUR\\Data\\";
    ASSERT_TRUE(platform::SetStoreValue(m_key, "DURpath", platform::kRegSz, text, sizeof text));

    std::uint32_t readNumber = 0;
    std::uint32_t size = 4;
    EXPECT_TRUE(platform::QueryStoreValue(m_key, "TCPport", &readNumber, size));
    EXPECT_EQ(readNumber, number);
    EXPECT_EQ(size, 4u);

    // Key paths and value names compare without regard to case.
    char readText[64] = {};
    size = sizeof text;
    EXPECT_TRUE(platform::QueryStoreValue(m_key, "durPATH", readText, size));
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(readText, text);
}

TEST_F(RegistryStore, ValueLargerThanTheCapacityIsNotRead)
{
    ASSERT_TRUE(platform::CreateStoreKey(m_key));
    const char text[] = "127.0.0.1";
    ASSERT_TRUE(platform::SetStoreValue(m_key, "VxWorksHost", platform::kRegSz, text, sizeof text));
    char buffer[sizeof text] = {};
    std::memset(buffer, 'x', sizeof buffer);
    std::uint32_t size = sizeof text - 1;
    EXPECT_FALSE(platform::QueryStoreValue(m_key, "VxWorksHost", buffer, size));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

TEST_F(RegistryStore, RefusesWhatCannotBeDone)
{
    std::uint32_t value = 1;
    std::uint32_t size = 4;
    EXPECT_FALSE(platform::QueryStoreValue(m_key, "DURstate", &value, size)); // no key
    EXPECT_FALSE(platform::SetStoreValue(m_key, "DURstate", platform::kRegDword, &value, 4));
    ASSERT_TRUE(platform::CreateStoreKey(m_key));
    EXPECT_TRUE(platform::CreateStoreKey(m_key)); // exists already
    EXPECT_FALSE(platform::QueryStoreValue(m_key, "DURstate", &value, size)); // no value
    EXPECT_FALSE(platform::SetStoreValue(m_key, "DURstate", platform::kRegDword, &value, 2));
    EXPECT_FALSE(platform::SetStoreValue(m_key, "DURstate", 3 /* binary */, &value, 4));
}

TEST_F(RegistryStore, TextWithoutItsZeroIsStoredWithOne)
{
    ASSERT_TRUE(platform::CreateStoreKey(m_key));
    ASSERT_TRUE(platform::SetStoreValue(m_key, "DURexp", platform::kRegSz, "DURexp.xmlGARBAGE", 10));
    char buffer[32] = {};
    std::uint32_t size = sizeof buffer;
    EXPECT_TRUE(platform::QueryStoreValue(m_key, "DURexp", buffer, size));
    EXPECT_EQ(size, 11u);
    EXPECT_STREQ(buffer, "DURexp.xml");
}

class WindowsFiles : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
};

TEST_F(WindowsFiles, BinaryFilesAreHiddenAndDocumentsAreNot)
{
    const std::string binary = m_dir.File("DURdat.bin");
    const std::string document = m_dir.File("DURexp.xml");
    ASSERT_TRUE(platform::ReplaceFileDurably(binary, platform::FileRole::Own, "abc", 3, platform::FileVisibility::Hidden));
    ASSERT_TRUE(platform::ReplaceFileDurably(document, platform::FileRole::Shared, std::string_view("<DUR/>")));
    EXPECT_TRUE(platform::testing::IsFileHidden(binary));
    EXPECT_FALSE(platform::testing::IsFileHidden(document));
    // A hidden file is replaced again, and a leftover hidden temporary is no obstacle.
    testsupport::WriteFile(binary + ".new", "stale");
    ASSERT_TRUE(platform::ReplaceFileDurably(binary, platform::FileRole::Own, "defg", 4, platform::FileVisibility::Hidden));
    EXPECT_TRUE(platform::testing::IsFileHidden(binary));
    EXPECT_EQ(testsupport::ReadFile(binary), "defg");
}

// A hard link planted under an own file's name could lead to any file of the volume: it is
// not read, and a rewrite replaces the name without touching the other one.
TEST_F(WindowsFiles, AnOwnFileSharingItsContentWithAnotherNameIsNotRead)
{
    const std::string secret = m_dir.File("secret"), planted = m_dir.File("DURdat.bin");
    testsupport::WriteFile(secret, "secret");
    std::filesystem::create_hard_link(secret, planted);
    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(planted, platform::FileRole::Own, contents), platform::ReadStatus::Missing);
    EXPECT_EQ(platform::ReadWholeFile(planted, platform::FileRole::Shared, contents), platform::ReadStatus::Ok);
    ASSERT_TRUE(platform::ReplaceFileDurably(planted, platform::FileRole::Own, "new", 3, platform::FileVisibility::Hidden));
    EXPECT_EQ(testsupport::ReadFile(planted), "new");
    EXPECT_EQ(testsupport::ReadFile(secret), "secret");
}

// A file of another account at an own file's name, as the web server's account could plant
// an old copy of the data there: not read, and moved aside whole before the name is written
// or removed. Wine shows a file of another host account as another owner's.
TEST_F(WindowsFiles, AnOwnFileOfAnotherAccountIsNotReadAndGoesAsideBeforeAWrite)
{
    const std::string planted = m_dir.File("DURdat.bin"), aside = platform::ForeignNameOf(planted);
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removal" : "write");
        std::filesystem::remove(planted); // a hidden file cannot be made anew
        testsupport::WriteFile(planted, "old copy");
        if (!platform::testing::GiveFileAwayOnWineHost(planted))
            GTEST_SKIP() << "no host chown to give a file to another account";
        std::string contents;
        EXPECT_EQ(platform::ReadWholeFile(planted, platform::FileRole::Own, contents), platform::ReadStatus::Missing);
        EXPECT_EQ(platform::ReadWholeFile(planted, platform::FileRole::Shared, contents), platform::ReadStatus::Ok);
        if (removal) {
            ASSERT_TRUE(platform::RemoveFile(planted, platform::FileRole::Own));
            EXPECT_FALSE(std::filesystem::exists(planted));
        } else {
            ASSERT_TRUE(platform::ReplaceFileDurably(planted, platform::FileRole::Own, "new", 3,
                                                     platform::FileVisibility::Hidden));
            EXPECT_EQ(platform::ReadWholeFile(planted, platform::FileRole::Own, contents), platform::ReadStatus::Ok);
            EXPECT_EQ(contents, "new");
        }
        EXPECT_EQ(testsupport::ReadFile(aside), "old copy");
        EXPECT_EQ(platform::LastForeignFile().path, planted);
        EXPECT_EQ(platform::LastForeignFile().fate, platform::ForeignFileFate::SetAside);
    }
}

// Whoever may write in a directory can put a junction or a link in place of a directory
// below it, and lead the service's writes into another directory. One that another account
// made on the way is never passed: nothing is read or written behind it.
TEST_F(WindowsFiles, AReparsePointOfAnotherAccountOnTheWayLeadsNowhere)
{
    const std::string elsewhere = m_dir.File("elsewhere");
    std::filesystem::create_directory(elsewhere);
    testsupport::WriteFile(elsewhere + "\\voroziver.prom", "precious\n");
    // Goes before the folder is cleaned up, which would otherwise empty the link's target too.
    struct LinkRemoval {
        std::string path;
        ~LinkRemoval() { platform::testing::RemoveLinkOnWineHost(path); }
    } const removal{m_dir.File("textfiles")};
    if (!platform::testing::PlantForeignLinkOnWineHost(m_dir.Path().string(), "textfiles", "elsewhere"))
        GTEST_SKIP() << "no host link of another account to plant";
    const std::string file = m_dir.File("textfiles\\voroziver.prom");

    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(file, platform::FileRole::Shared, contents),
              platform::ReadStatus::CannotOpen);
    EXPECT_FALSE(platform::ReplaceFileAtomically(file, platform::FileRole::Shared, "new\n"));
    EXPECT_FALSE(platform::RemoveFile(file, platform::FileRole::Shared));
    EXPECT_EQ(testsupport::ReadFile(elsewhere + "\\voroziver.prom"), "precious\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), std::filesystem::directory_iterator()),
              1);
}

struct ReaderCase {
    const char* name;
    bool shareWrite;
    bool shareDelete;
    platform::InPlaceFallback fallback;
    bool saved; // a reader that shares no writing keeps every writer out
};

class SaveWhileReading : public WindowsFiles, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(SaveWhileReading, ReaderKeepsItsFileAndTheSaveGoesThroughWhereAllowed)
{
    const ReaderCase& c = GetParam();
    const std::string path = m_dir.File("DURexp.xml");
    const std::string oldContent(5000, 'o');
    const std::string newContent(3000, 'n');
    ASSERT_TRUE(platform::ReplaceFileDurably(path, platform::FileRole::Shared, oldContent));
    platform::testing::HeldReader reader(path, c.shareWrite, c.shareDelete);
    ASSERT_TRUE(reader.IsOpen());

    EXPECT_EQ(platform::ReplaceFileDurably(path, platform::FileRole::Shared, newContent, c.fallback), c.saved);
    EXPECT_EQ(testsupport::ReadFile(path), c.saved ? newContent : oldContent);
    // No temporary of the save is left beside the file. (Wine's ReplaceFileA moves the
    // replaced file aside under a name of its own, "rf....tmp", which stays while it is held.)
    std::string leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("DURexp.xml.", 0) == 0)
            leftovers += name + " ";
    }
    EXPECT_EQ(leftovers, "");
    // The reader's handle still reads a whole document, old or new.
    const std::string seen = reader.ReadAll();
    EXPECT_TRUE(seen == oldContent || seen == newContent) << seen.size();
}

constexpr auto kFailTheSave = platform::InPlaceFallback::Off;
constexpr auto kWriteInPlace = platform::InPlaceFallback::WhenHeldByReader;

INSTANTIATE_TEST_SUITE_P(
    Readers, SaveWhileReading,
    ::testing::Values(ReaderCase{"SharesDelete", true, true, kFailTheSave, true},
                      ReaderCase{"SharesWriteOnlyFailsADataFileSave", true, false, kFailTheSave, false},
                      ReaderCase{"SharesWriteOnlyHasTheExportWrittenInPlace", true, false, kWriteInPlace, true},
                      ReaderCase{"SharesReadOnly", false, false, kWriteInPlace, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsInstanceLock, SecondHolderIsTurnedAway)
{
    const std::string name = UniqueName("VORoziverTest");
    EXPECT_EQ(platform::AcquireInstanceLock(name).result, platform::InstanceLockResult::Acquired);
    EXPECT_EQ(platform::AcquireInstanceLock(name).result, platform::InstanceLockResult::HeldElsewhere);
}

TEST(WindowsIniFile, ReadsTheOfficeSwitchWithDefaultAndCapacity)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("hw_inf.ini");
    testsupport::WriteFile(path, "[Other]\r\noffice=no\r\n[VERSION]\r\n  Office = 1 \r\n");
    EXPECT_EQ(platform::ReadIniString("Version", "office", "0", 16, path), "1");
    EXPECT_EQ(platform::ReadIniString("Version", "missing", "dflt", 16, path), "dflt");
    EXPECT_EQ(platform::ReadIniString("Version", "missing", "dflt", 3, path), "df");
    EXPECT_EQ(platform::ReadIniString("Version", "office", "0", 16, dir.File("none.ini")), "0");
}

// A client that records what reaches it through the loop's hidden window and ends its loop
// after a number of ticks.
class RecordingClient : public platform::LoopClient {
public:
    RecordingClient() : loop(*this) {}

    bool Start(platform::LoopControl&) override
    {
        ++started;
        return !refuse;
    }
    void Tick() override
    {
        if (++ticks == 1) {
            // Outside notices arrive through the system's queue, as a broadcast would; only
            // suspend and the two resumes reach the client.
            using namespace platform::testing;
            for (std::uintptr_t event : {kPowerEventSuspend, kPowerEventPowerStatusChange, kPowerEventResumeAutomatic,
                                         kPowerEventResumeSuspend})
                PostToWindowTitled(name, kMsgPowerBroadcast, event);
            // Another message is not a power notice.
            PostToWindowTitled(name, kMsgPowerBroadcast + 1, kPowerEventSuspend);
        }
        if (ticks == 3)
            loop.End();
    }
    void Suspend() override { notices.push_back("suspend"); }
    void Resume() override { notices.push_back("resume"); }
    void End() override { ++ended; }

    platform::MainLoop loop;
    std::string name;
    bool refuse = false;
    int started = 0;
    int ended = 0;
    int ticks = 0;
    std::vector<std::string> notices;
};

TEST(WindowsMainLoop, RefusedStartDestroysTheWindowAtOnce)
{
    RecordingClient client;
    client.refuse = true;
    client.name = UniqueName("Refused");
    EXPECT_FALSE(client.loop.Start(client.name));
    EXPECT_EQ(client.started, 1);
    EXPECT_EQ(client.ended, 1);
    EXPECT_FALSE(client.loop.IsRunning());
    EXPECT_FALSE(platform::testing::WindowExists(client.name));
}

TEST(WindowsMainLoop, TicksAndPowerBroadcastsReachTheClientUntilItEnds)
{
    platform::PrepareNotices();
    RecordingClient client;
    client.name = UniqueName("VORoziver");
    ASSERT_TRUE(client.loop.Start(client.name));
    EXPECT_TRUE(platform::testing::WindowExists(client.name));
    EXPECT_FALSE(platform::testing::WindowVisible(client.name));
    ASSERT_TRUE(client.loop.ArmTimer(1)); // held at the minimum period
    EXPECT_EQ(client.loop.TimerPeriod(), platform::kTimerMinimumPeriod);
    ASSERT_TRUE(client.loop.ArmTimer(20)); // re-armed
    client.loop.Run();
    EXPECT_EQ(client.ticks, 3);
    EXPECT_EQ(client.notices, (std::vector<std::string>{"suspend", "resume", "resume"}));
    EXPECT_EQ(client.ended, 1);
    EXPECT_FALSE(client.loop.IsRunning());
    EXPECT_FALSE(client.loop.IsTimerRunning());
    EXPECT_FALSE(platform::testing::WindowExists(client.name));
}

} // namespace
