// What the service tells systemd, read from a notification socket of the test's own, as
// systemd would: readiness after start, and a state line that follows the controller.

#include "NotifySocket.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The service with settings, its notifications going to a socket of the test's own as they
// would go to systemd.
class ReportingService {
public:
    ReportingService(const ServiceFiles& files, const ServiceSettings& settings) : m_notify(files.dir.File("notify"))
    {
        WriteSettings(files, settings);
        m_service.emplace(files, ServiceOptions{.environment = {"NOTIFY_SOCKET=" + files.dir.File("notify")}});
    }

    bool Listening() const { return m_notify.IsOpen(); }
    // The next notification that contains part; empty when none came in time.
    std::string WaitFor(const std::string& part) { return m_notify.WaitFor(part, kStartLimit); }
    void Stop() { StopCleanly(*m_service); }

private:
    NotifySocket m_notify;
    std::optional<ServiceProcess> m_service;
};

TEST(ServiceManager, ReadyAfterStartThenAStateLineThatFollowsTheController)
{
    auto simulator = std::make_unique<Simulator>();
    ASSERT_NE(simulator->Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator->Port();
    settings.loopDelayMs = 100;
    ReportingService service(files, settings);
    ASSERT_TRUE(service.Listening());

    const std::string ready = service.WaitFor("READY=1");
    ASSERT_FALSE(ready.empty()) << "no readiness";
    EXPECT_NE(ready.find("STATUS=controller 127.0.0.1:" + std::to_string(settings.port) + " not yet polled"),
              std::string::npos) << ready;

    const std::string polled = service.WaitFor("reachable; last poll ");
    ASSERT_FALSE(polled.empty()) << "no state line after a poll";
    EXPECT_EQ(polled.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(polled.find("; data set started "), std::string::npos) << polled;
    EXPECT_NE(polled.find(", in probation"), std::string::npos) << polled;
    std::cout << "[ figures  ] state line: " << polled << "\n";

    simulator.reset(); // the controller goes away
    const std::string lost = service.WaitFor(" unreachable; last poll ");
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
    ServiceProcess service(files, {.environment = {"NOTIFY_SOCKET=" + files.dir.File("notify")}});

    const std::string failed = notify.WaitFor("; last write failure " + metricsFile + " at ", kStartLimit);
    EXPECT_FALSE(failed.empty()) << "the state line does not name the metrics file";
    EXPECT_NE(failed.find(" reachable; last poll "), std::string::npos) << failed;
    StopCleanly(service);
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
    ReportingService service(files, settings);
    ASSERT_TRUE(service.Listening());

    const std::string ready = service.WaitFor("READY=1");
    ASSERT_FALSE(ready.empty()) << "no readiness";
    const bool warned = ready.find("; data directory writable by others without the sticky bit") != std::string::npos;
    EXPECT_EQ(warned, GetParam().warned) << ready;
    service.Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, DataDirectoryWarning,
                         ::testing::Values(DirectoryCase{"Installed", 03775, false},
                                           DirectoryCase{"InstalledBefore", 02775, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The service takes only a dotted IPv4 address for the controller: no name is looked up and no
// other address family tried. Anything else would never be connected to, so the start is
// refused with a line naming the setting, before readiness; the unit does not restart it.
struct AddressCase {
    const char* name;
    const char* address;
};

class UnusableControllerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(UnusableControllerAddress, RefusesTheStart)
{
    ServiceFiles files;
    ServiceSettings settings;
    settings.host = GetParam().address;
    settings.port = 6000;
    WriteSettings(files, settings);
    const std::string before = testsupport::ReadFile(files.registry);
    const std::string output = files.dir.File("output");
    ServiceProcess service(files, ServiceOptions{.outputFile = output});
    const auto end = service.WaitForEnd(kStartLimit);
    ASSERT_TRUE(end.has_value()) << "still running";
    EXPECT_EQ(end->status, 78);
    EXPECT_EQ(testsupport::ReadFile(output), "voroziver: settings file " + files.registry + ": VxWorksHost: \"" +
                                                 GetParam().address + "\" is not a dotted IPv4 address\n");
    EXPECT_EQ(testsupport::ReadFile(files.registry), before);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UnusableControllerAddress,
                         ::testing::Values(AddressCase{"Ipv6Loopback", "::1"}, AddressCase{"HostName", "localhost"},
                                           AddressCase{"DomainName", "controller.invalid"},
                                           AddressCase{"Unspecified", "0.0.0.0"},
                                           AddressCase{"WithPort", "127.0.0.1:6000"}, AddressCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
