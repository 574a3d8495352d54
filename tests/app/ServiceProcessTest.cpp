// The real program as a process: single instance, the end signals, the run switch, and the
// power signals, each instance with its own settings file, lock file and data directory.

#include "tests/support/ServiceProcess.h"
#include "tests/config/StoreFile.h"
#include "tests/support/SettingsText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ServiceFiles;
using testsupport::ServiceProcess;
using testsupport::WaitForLock;

const auto kStartLimit = 10s; // sanitizer builds start slowly on a busy machine
const auto kEndLimit = 5s;

std::string Settings(const ServiceFiles& files, const std::string& lines)
{
    return testsupport::SettingsKey("\"DURpath\"=" + testsupport::Quoted(files.data) + "\n" + lines);
}

// All fifteen values, so that none is replaced by its default; two of them as given.
std::string CompleteSettings(const ServiceFiles& files, std::uint32_t firstUpdateSeconds, std::uint32_t loopDelayMs)
{
    std::string lines = testsupport::CompleteSettings(files.data);
    lines = testsupport::WithDword(lines, "DBFirstUpdateTime", firstUpdateSeconds);
    lines = testsupport::WithDword(lines, "LoopDelayTime", loopDelayMs);
    return testsupport::SettingsKey(lines);
}

void ExpectEnd(ServiceProcess& process, int status, const std::string& what)
{
    const auto end = process.WaitForEnd(kStartLimit);
    ASSERT_TRUE(end.has_value()) << what << ": still running";
    EXPECT_TRUE(end->exited) << what << ": ended by signal " << -end->status;
    EXPECT_EQ(end->status, status) << what;
}

void ExpectCleanEnd(ServiceProcess& process, const char* what) { ExpectEnd(process, 0, what); }

TEST(ServiceProcess, ASecondInstanceEndsAtOnceWhileTheFirstRunsOn)
{
    ServiceFiles files;
    testsupport::WriteFile(files.registry, Settings(files, ""));
    ServiceProcess first(files);
    ASSERT_TRUE(WaitForLock(files.lock, first.Pid(), kStartLimit));

    ServiceProcess second(files);
    ExpectEnd(second, 75, "second instance");
    EXPECT_TRUE(first.IsRunning());
    EXPECT_EQ(testsupport::LockHolder(files.lock), first.Pid());

    first.Signal(SIGTERM);
    ExpectCleanEnd(first, "first instance");

    // The lock went with the first process: a new instance runs.
    ServiceProcess third(files);
    ASSERT_TRUE(WaitForLock(files.lock, third.Pid(), kStartLimit));
    third.Signal(SIGTERM);
    ExpectCleanEnd(third, "third instance");
}

TEST(ServiceProcess, WithoutAUsableLockItDoesNotStart)
{
    ServiceFiles files;
    files.lock = files.dir.File("missing/voroziver.lock");
    const std::string settings = Settings(files, "");
    testsupport::WriteFile(files.registry, settings);
    ServiceProcess service(files);
    ExpectEnd(service, 73, "no lock");
    EXPECT_EQ(testsupport::ReadFile(files.registry), settings) << "ended before reading any settings";
}

TEST(ServiceProcess, EachEndSignalEndsTheProgramCleanly)
{
    for (int signal : {SIGTERM, SIGINT}) {
        ServiceFiles files;
        testsupport::WriteFile(files.registry, Settings(files, ""));
        ServiceProcess service(files);
        ASSERT_TRUE(WaitForLock(files.lock, service.Pid(), kStartLimit));
        service.Signal(signal);
        ExpectCleanEnd(service, strsignal(signal));
    }
}

TEST(ServiceProcess, AFirstStartWritesTheDefaults)
{
    ServiceFiles files;
    testsupport::WriteFile(files.registry, Settings(files, ""));
    ServiceProcess service(files);
    ASSERT_TRUE(WaitForLock(files.lock, service.Pid(), kStartLimit));
    // The settings are complete before the first tick; the process is then still running.
    std::string settings;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (settings.find("\"DURexp\"=\"DURexp.xml\"") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        settings = testsupport::ReadFile(files.registry);
    }
    EXPECT_NE(settings.find("\"DBFirstUpdateTime\"=dword:0000000a\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"DURpath\"=\"" + files.data + "\"\n"), std::string::npos) << settings;
    EXPECT_TRUE(service.IsRunning());
    service.Signal(SIGTERM);
    ExpectCleanEnd(service, "first start");
}

TEST(ServiceProcess, SwitchedOffItEndsByItselfAndWritesNothing)
{
    ServiceFiles files;
    const std::string settings = Settings(files, testsupport::DwordLine("DURstate", 0));
    testsupport::WriteFile(files.registry, settings);
    ServiceProcess service(files);
    ExpectEnd(service, 78, "switched off");
    EXPECT_EQ(testsupport::ReadFile(files.registry), settings);
    EXPECT_EQ(files.Contents(), (std::vector<std::string>{"data/", "registry.reg", "voroziver.lock"}))
        << "settings and lock only, the data folder left empty";
}

TEST(ServiceProcess, PowerSignalsDoNotEndItAndTheEndSignalCutsASuspendedSleepShort)
{
    ServiceFiles files;
    // The first tick after 1 s; suspended ticks would sleep 4 minutes each.
    testsupport::WriteFile(files.registry, CompleteSettings(files, 1, 60000));
    ServiceProcess service(files);
    ASSERT_TRUE(WaitForLock(files.lock, service.Pid(), kStartLimit));
    service.Signal(SIGUSR2); // resume
    std::this_thread::sleep_for(100ms); // two different signals pending at once come lowest number first
    service.Signal(SIGUSR1); // suspend: the tick at 1 s saves, the one at 2 s sleeps
    std::this_thread::sleep_for(2400ms);
    EXPECT_TRUE(service.IsRunning());
    service.Signal(SIGTERM);
    ExpectCleanEnd(service, "suspended");
}

TEST(ServiceProcess, ALoopDelayOfZeroDoesNotSpin)
{
    ServiceFiles files;
    testsupport::WriteFile(files.registry, CompleteSettings(files, 0, 0));
    ServiceProcess service(files);
    ASSERT_TRUE(WaitForLock(files.lock, service.Pid(), kStartLimit));
    std::this_thread::sleep_for(1000ms);
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 0);
    EXPECT_LT(end->cpuSeconds, 0.5) << "a tick every 10 ms costs next to nothing";
}

} // namespace
