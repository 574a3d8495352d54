// Start-up as a user meets it, beyond the process tests of the application: a first start
// with an empty settings file, a start by hand as root over the settings of the service's
// account, and a switched-off service that a controller never hears of.

#include "DataFiles.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

TEST(Startup, AnEmptySettingsFileGetsAllFifteenDefaults)
{
    // The defaults point the data directory at the installed service's; this test must not
    // write there.
    if (Exists("/var/lib/voroziver/data"))
        GTEST_SKIP() << "the default data directory exists on this machine";
    ServiceFiles files;
    testsupport::WriteFile(files.registry, "");
    ServiceProcess service(files);
    const char* const defaults[] = {
        "\"DBFirstUpdateTime\"=dword:0000000a", "\"DBObserveTime\"=dword:00000005",
        "\"DBUpdateTime\"=dword:0000000a",      "\"LoopDelayTime\"=dword:000003e8",
        "\"DURpath\"=\"/var/lib/voroziver/data/\"", "\"DURstate\"=dword:00000001",
        "\"TCPport\"=dword:00001770",           "\"VxWorksHost\"=\"127.0.0.1\"",
        "\"DURdat\"=\"DURdat.bin\"",            "\"DURbak\"=\"DURdat.bak\"",
        "\"DURpar\"=\"DURpar.xml\"",            "\"DURcmd\"=\"DURcmd.xml\"",
        "\"DURmtc\"=\"DURmtc.xml\"",            "\"DURrpl\"=\"DURrpl.xml\"",
        "\"DURexp\"=\"DURexp.xml\"",
    };
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ReadFile(files.registry).find("DURexp") != std::string::npos; },
                          kStartLimit));
    const std::string settings = testsupport::ReadFile(files.registry);
    EXPECT_NE(settings.find("[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n"), std::string::npos) << settings;
    for (const char* line : defaults)
        EXPECT_EQ(CountOf(settings, std::string(line) + "\n"), 1u) << line << " in\n" << settings;
    EXPECT_TRUE(service.IsRunning());
    StopCleanly(service, "first start");
}

// An installation from before the default data directory moved names its own in the settings
// file, with other values missing: the start completes the file and goes on with that
// directory, never the new default.
TEST(Startup, AnEarlierInstallationKeepsItsDataDirectory)
{
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    std::string text = settings.Text(files.data);
    for (const char* name : {"DURexp", "DURdat", "DBUpdateTime"})
        text = testsupport::WithValue(text, name, "");
    testsupport::WriteFile(files.registry, text);
    const std::string pathLine = "\"DURpath\"=" + testsupport::Quoted(files.data) + "\n";
    ASSERT_EQ(CountOf(text, pathLine), 1u) << text;

    ServiceProcess service(files);
    ASSERT_TRUE(WaitUntil([&] { return Exists(files.DataFile("DURexp.xml")); }, kStartLimit))
        << "no export in the data directory the settings name";
    StopCleanly(service);
    const std::string settingsAfter = testsupport::ReadFile(files.registry);
    EXPECT_EQ(CountOf(settingsAfter, pathLine), 1u) << settingsAfter;
    EXPECT_EQ(CountOf(settingsAfter, "\"DURexp\"=\"DURexp.xml\"\n"), 1u) << settingsAfter;
    EXPECT_EQ(CountOf(settingsAfter, "/var/lib/voroziver"), 0u) << settingsAfter;
}

// The unit runs the service as its own account, which owns the settings file; an
// administrator starts it once by hand as root, and that start writes missing values back.
// The unit runs the service as its own account; an administrator may start it by hand as
// root in between. Neither start may leave the other what it cannot use.
class StartByRoot : public ::testing::Test {
protected:
    static constexpr uid_t kAccount = 65534;
    static constexpr gid_t kGroup = 65534;

    void SetUp() override
    {
        if (::geteuid() != 0 || !Exists(kSetpriv))
            GTEST_SKIP() << "running the service as another account needs root and setpriv";
        ASSERT_NE(simulator.Port(), 0);
        settings.port = simulator.Port();
    }

    // The service as the unit runs it, as the account.
    std::unique_ptr<ServiceProcess> StartAsTheAccount() const
    {
        return std::make_unique<ServiceProcess>(files,
                                                ServiceOptions{.runUnder = AsAccount(std::to_string(kAccount))});
    }

    static constexpr const char* kSetpriv = "/usr/bin/setpriv";
    Simulator simulator;
    ServiceFiles files;
    ServiceSettings settings;
};

// The settings file must stay the account's: the unit's next start, as that account, reads it
// and reaches the controller instead of ending with status 66 over and over.
TEST_F(StartByRoot, LeavesTheSettingsFileToTheServiceAccount)
{
    testsupport::WriteFile(files.registry, testsupport::WithValue(settings.Text(files.data), "DURexp", ""));
    ASSERT_EQ(::chown(files.registry.c_str(), kAccount, kGroup), 0);
    ASSERT_EQ(::chmod(files.registry.c_str(), 0640), 0);
    ASSERT_EQ(::chown(files.data.c_str(), kAccount, kGroup), 0);

    {
        ServiceProcess byHand(files);
        const auto writtenBack = [&] {
            return testsupport::ReadFile(files.registry).find("DURexp") != std::string::npos;
        };
        ASSERT_TRUE(WaitUntil(writtenBack, kStartLimit)) << "the missing value was not written back";
        StopCleanly(byHand, "the start by hand");
    }
    struct stat info {};
    ASSERT_EQ(::stat(files.registry.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kAccount);
    EXPECT_EQ(info.st_gid, kGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // The controller's port is in the settings file alone: a connection shows it was read.
    const int connectionsByHand = simulator.ReadLedger().connections;
    const auto asTheAccount = StartAsTheAccount();
    EXPECT_TRUE(WaitUntil([&] { return simulator.ReadLedger().connections > connectionsByHand; }, kStartLimit))
        << "the service's account did not reach the controller after the start by hand";
    StopCleanly(*asTheAccount, "the start as the account");
}

// The data set's start time in the inspector's JSON of a data file; 0 when there is none.
long long StartedOf(const std::string& json)
{
    const std::string key = "\"Started\": ";
    const std::size_t at = json.find(key);
    return at == std::string::npos ? 0 : std::stoll(json.substr(at + key.size()));
}

// The start by hand goes on with the account's data set rather than set its files aside as
// another account's and begin anew.
TEST_F(StartByRoot, GoesOnWithTheDataSetOfTheServiceAccount)
{
    WriteSettings(files, settings);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(files.dir.Path()))
        ASSERT_EQ(::chown(entry.path().c_str(), kAccount, kGroup), 0);
    ASSERT_EQ(::chown(files.dir.Path().c_str(), kAccount, kGroup), 0);
    const std::string young = files.DataFile("$DURtmp.bin");

    const auto asTheAccount = StartAsTheAccount();
    ASSERT_TRUE(WaitUntil([&] { return Exists(young); }, kStartLimit)) << "the account saved no data set";
    StopCleanly(*asTheAccount, "the start as the account");
    const long long started = StartedOf(Inspect(young).json);
    ASSERT_NE(started, 0);

    const auto completePolls = [&] { return CompletePolls(simulator.ReadLedger().Merged()).size(); };
    const std::size_t pollsBefore = completePolls();
    {
        ServiceProcess byHand(files);
        ASSERT_TRUE(WaitUntil([&] { return completePolls() > pollsBefore; }, kStartLimit))
            << "the start by hand made no complete poll";
        StopCleanly(byHand, "the start by hand");
    }
    EXPECT_FALSE(Exists(young + ".foreign")) << "the account's data set was set aside";
    EXPECT_EQ(StartedOf(Inspect(young).json), started) << "the start by hand began another data set";
    struct stat info {};
    ASSERT_EQ(::stat(young.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kAccount) << "the data file no longer belongs to the service's account";
}

TEST(Startup, SwitchedOffItNeitherConnectsNorWrites)
{
    Simulator simulator;
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.state = 0;
    WriteSettings(files, settings);
    const std::string before = testsupport::ReadFile(files.registry);
    ServiceProcess service(files);
    const auto end = service.WaitForEnd(kStartLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 78) << "the run switch's own exit status (EX_CONFIG)";
    EXPECT_EQ(simulator.ReadLedger().connections, 0);
    EXPECT_EQ(testsupport::ReadFile(files.registry), before);
    EXPECT_TRUE(std::filesystem::is_empty(files.data));
}

} // namespace
} // namespace e2e
