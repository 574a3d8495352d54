// Start-up as a user meets it, beyond the process tests of the application: a first start
// with an empty settings file, and a switched-off service that a controller never hears of.

#include "DataFiles.h"
#include "Programs.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(Startup, AnEmptySettingsFileGetsAllFifteenDefaults)
{
    // The defaults point the data directory at the web server's; this test must not write there.
    if (Exists("/var/www/html/DUR/Data"))
        GTEST_SKIP() << "the default data directory exists on this machine";
    ServiceFiles files;
    testsupport::WriteFile(files.registry, "");
    Service service(files);
    const char* const defaults[] = {
        "\"DBFirstUpdateTime\"=dword:0000000a", "\"DBObserveTime\"=dword:00000005",
        "\"DBUpdateTime\"=dword:0000000a",      "\"LoopDelayTime\"=dword:000003e8",
        "\"DURpath\"=\"/var/www/html/DUR/Data/\"", "\"DURstate\"=dword:00000001",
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
    EXPECT_TRUE(service.Process().IsRunning());
    service.Stop("first start");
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
    Service service(files);
    const auto end = service.Process().WaitForEnd(kStartLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 7) << "the run switch's own exit status";
    EXPECT_EQ(simulator.ReadLedger().connections, 0);
    EXPECT_EQ(testsupport::ReadFile(files.registry), before);
    EXPECT_TRUE(std::filesystem::is_empty(files.data));
}

} // namespace
} // namespace e2e
