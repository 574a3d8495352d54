// Suspend and resume over the system bus: the delay inhibitor is held while running, given
// back once the suspend step has saved, and taken again after the resume.

#include "tests/app/FakeLogind.h"
#include "tests/config/StoreFile.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using namespace std::chrono_literals;
using testsupport::FakeLogind;
using testsupport::ServiceFiles;
using testsupport::ServiceProcess;

TEST(LogindPower, TheSleepDelayIsHeldUntilTheSuspendStepHasSaved)
{
    FakeLogind logind;
    if (!logind.IsUp())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ServiceFiles files;
    // Ticks every 50 ms from the start.
    std::string lines = testsupport::CompleteSettings(files.data);
    lines = testsupport::WithDword(lines, "DBFirstUpdateTime", 0);
    lines = testsupport::WithDword(lines, "LoopDelayTime", 50);
    testsupport::WriteFile(files.registry, testsupport::SettingsKey(lines));
    ServiceProcess service(files, {.environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.Address()}});
    auto& inhibitors = logind.inhibitors;

    ASSERT_TRUE(logind.ServeUntil([&] { return inhibitors.size() == 1; }, 10s));
    EXPECT_EQ(inhibitors[0].what, "sleep");
    EXPECT_EQ(inhibitors[0].mode, "delay");
    EXPECT_EQ(inhibitors[0].who, "VORoziver");

    // Ticks go by, and a suspend notice by signal: the delay belongs to logind's sleep only.
    service.Signal(SIGUSR1);
    EXPECT_FALSE(logind.ServeUntil([&] { return FakeLogind::IsReleased(inhibitors[0]); }, 300ms));
    service.Signal(SIGUSR2);
    EXPECT_FALSE(logind.ServeUntil([&] { return FakeLogind::IsReleased(inhibitors[0]); }, 300ms));

    logind.AnnounceSleep(true);
    EXPECT_TRUE(logind.ServeUntil([&] { return FakeLogind::IsReleased(inhibitors[0]); }, 5s));
    EXPECT_TRUE(service.IsRunning());

    logind.AnnounceSleep(false);
    ASSERT_TRUE(logind.ServeUntil([&] { return inhibitors.size() == 2; }, 5s));
    EXPECT_FALSE(FakeLogind::IsReleased(inhibitors[1]));

    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0);
}

} // namespace
