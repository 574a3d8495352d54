// What the service tells systemd, read from a notification socket of the test's own, as
// systemd would: readiness after start, and a state line that follows the controller.

#include "NotifySocket.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(ServiceManager, ReadyAfterStartThenAStateLineThatFollowsTheController)
{
    auto simulator = std::make_unique<Simulator>();
    ASSERT_NE(simulator->Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator->Port();
    settings.loopDelayMs = 100;
    WriteSettings(files, settings);
    NotifySocket notify(files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    Service service(files, std::nullopt, {"NOTIFY_SOCKET=" + files.dir.File("notify")});

    const std::string ready = notify.WaitFor("READY=1", kStartLimit);
    ASSERT_FALSE(ready.empty()) << "no readiness";
    EXPECT_NE(ready.find("STATUS=controller 127.0.0.1:" + std::to_string(settings.port) + " not yet polled"),
              std::string::npos) << ready;

    const std::string polled = notify.WaitFor("reachable; last poll ", kStartLimit);
    ASSERT_FALSE(polled.empty()) << "no state line after a poll";
    EXPECT_EQ(polled.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(polled.find("; data set started "), std::string::npos) << polled;
    EXPECT_NE(polled.find(", in probation"), std::string::npos) << polled;
    std::cout << "[ figures  ] state line: " << polled << "\n";

    simulator.reset(); // the controller goes away
    const std::string lost = notify.WaitFor(" unreachable; last poll ", kStartLimit);
    EXPECT_FALSE(lost.empty()) << "the state line still says reachable";
    std::cout << "[ figures  ] state line: " << lost << "\n";
    service.Stop();
}

// The metrics file's directory lies below one that the monitoring agent's account owns; that
// account swaps it for a link to another directory. The service writes nothing there, says
// so in the state line, and polls and keeps its data set as before.
TEST(ServiceManager, AMetricsFileBehindALinkOfAnotherAccountIsNotWrittenAndTheStateLineSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another account needs root";
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    const std::string agent = files.dir.File("agent"), elsewhere = files.dir.File("elsewhere");
    std::filesystem::create_directory(agent);
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, agent + "/node-exporter");
    ASSERT_EQ(::chown(agent.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown((agent + "/node-exporter").c_str(), 65534, 65534), 0);
    const std::string metricsFile = agent + "/node-exporter/voroziver.prom";
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.extraLines = testsupport::TextLine("DURmetrics", metricsFile);
    WriteSettings(files, settings);
    NotifySocket notify(files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    Service service(files, std::nullopt, {"NOTIFY_SOCKET=" + files.dir.File("notify")});

    const std::string failed = notify.WaitFor("; last write failure " + metricsFile + " at ", kStartLimit);
    EXPECT_FALSE(failed.empty()) << "the state line does not name the metrics file";
    EXPECT_NE(failed.find(" reachable; last poll "), std::string::npos) << failed;
    service.Stop();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_TRUE(Exists(files.DataFile("DURexp.xml")));
}

// The data directory as installed and as installed before: others may write in both, and
// without the sticky bit they may also delete or rename over the service's files. The start
// says so in the state line.
struct DirectoryCase {
    const char* name;
    mode_t mode;
    bool warned;
};

class DataDirectoryWarning : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DataDirectoryWarning, TheStateLineWarnsOfADirectoryOthersMayWriteWithoutTheStickyBit)
{
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    ASSERT_EQ(::chmod(files.data.c_str(), GetParam().mode), 0);
    ServiceSettings settings;
    settings.port = simulator.Port();
    WriteSettings(files, settings);
    NotifySocket notify(files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    Service service(files, std::nullopt, {"NOTIFY_SOCKET=" + files.dir.File("notify")});

    const std::string ready = notify.WaitFor("READY=1", kStartLimit);
    ASSERT_FALSE(ready.empty()) << "no readiness";
    const bool warned = ready.find("; data directory writable by others without the sticky bit") != std::string::npos;
    EXPECT_EQ(warned, GetParam().warned) << ready;
    service.Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, DataDirectoryWarning,
                         ::testing::Values(DirectoryCase{"Installed", 03775, false},
                                           DirectoryCase{"InstalledBefore", 02775, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
