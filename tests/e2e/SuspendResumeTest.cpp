// Suspend and resume by SIGUSR1 and SIGUSR2 against the simulator: the suspend tick saves
// data and backup file, including what a poll cut short had merged, and closes the link;
// while suspended nothing is polled or checked; the resume tick runs the maintenance check
// at once, and the link comes back with the next full poll, on a new connection.

#include "DataFiles.h"
#include "Ledger.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace e2e {
namespace {

std::size_t LineCount(const std::string& path)
{
    return CountOf(testsupport::ReadFile(path), "\n");
}

TEST(SuspendResume, SuspendSavesAndDisconnectsResumeChecksAndReconnects)
{
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.installationDir = files.dir.Path().string();
    WriteSettings(files, settings);
    testsupport::WriteFile(files.DataFile(kParameterFile),
                           "<DURpar><Maintenance Name=\"Gearbox oil\" RPT=\"12\" LastMTC=\"86400\"/></DURpar>\n");
    const DataSetBlock stored = CommittedSet();
    WriteCommittedSet(files, stored);

    ServiceProcess service(files);
    ASSERT_TRUE(WaitUntil([&] { return LineCount(files.messageLog) == 1; }, kStartLimit)) << "no check at start";
    ASSERT_TRUE(WaitUntil([&] { return CompletePolls(simulator.ReadLedger().Merged()).size() >= 5; }, 60s));

    // The next reply never comes: the poll in flight ends with part of its records merged,
    // in memory only, and the suspend tick after it must save them.
    EXPECT_EQ(simulator.Command("inject silence 1"), "ok");
    service.Signal(SIGUSR1);
    const auto quietSince = [&] {
        Ledger before = simulator.ReadLedger();
        for (;;) {
            std::this_thread::sleep_for(1500ms);
            Ledger after = simulator.ReadLedger();
            if (after.requests.size() == before.requests.size() && after.answers.size() == before.answers.size())
                return after;
            before = after;
        }
    };
    const Ledger suspended = quietSince();
    ASSERT_TRUE(service.IsRunning());

    DataSetBlock expected = stored;
    for (const MergedRecord& record : suspended.Merged())
        FoldRecord(expected, suspended.seed, record);
    ExpectInspectedTotals(files.DataFile(kDataFile), expected);
    ExpectInspectedTotals(files.DataFile(kBackupFile), expected);
    EXPECT_EQ(LineCount(files.messageLog), 1u) << "checked while suspended";

    service.Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return LineCount(files.messageLog) == 2; }, 10s)) << "no check at resume";
    EXPECT_NE(testsupport::ReadFile(files.messageLog).find("(Gearbox oil)"), std::string::npos);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Ledger now = simulator.ReadLedger();
            return now.connections == suspended.connections + 1 &&
                   CompletePolls(now.Merged()).size() > CompletePolls(suspended.Merged()).size();
        },
        30s))
        << "the link did not come back on a new connection";

    StopCleanly(service, "after resume");
}

} // namespace
} // namespace e2e
