// SIGHUP while the service runs: it reads its settings again, follows a new poll period and
// another controller's port at once, and keeps the data set it holds in memory, so that the
// records of both controllers end up in the same set.

#include "DataFiles.h"
#include "DataSets.h"
#include "Ledger.h"
#include "NotifySocket.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace e2e {
namespace {

// Reads the whole simulator ledger on each call, so inside WaitUntil it queries the simulator
// every time the condition is checked.
std::size_t CompletePollCount(Simulator& simulator) { return CompletePolls(simulator.ReadLedger().Merged()).size(); }

TEST(Reload, SighupFollowsANewPeriodAndPortAndKeepsTheDataSetInMemory)
{
    Simulator first;
    Simulator second;
    ASSERT_NE(first.Port(), 0);
    ASSERT_NE(second.Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = first.Port();
    // With an hour between polls, any poll after the first must come from the new settings.
    settings.updateSeconds = 3600; // after the first poll, none for an hour
    WriteSettings(files, settings);
    // The stored set is written before the start so that the expected totals below begin from it.
    const DataSetBlock stored = CommittedSet();
    WriteCommittedSet(files, stored);
    NotifySocket notify(files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    const std::string output = files.dir.File("service.out");
    ServiceProcess service(files, ServiceOptions{.environment = {"NOTIFY_SOCKET=" + files.dir.File("notify")},
                                                 .outputFile = output});
    ASSERT_FALSE(notify.WaitFor("READY=1", kStartLimit).empty());
    // Waiting for exactly one poll shows the old port and period were in force before the reload.
    ASSERT_TRUE(WaitUntil([&] { return CompletePollCount(first) == 1; }, kStartLimit)) << "no first poll";

    settings.port = second.Port();
    settings.updateSeconds = 1;
    WriteSettings(files, settings);
    // Taken after the rewrite, so the comparison after the reload shows the service did not write
    // the file back.
    const std::string written = testsupport::ReadFile(files.registry);
    service.Signal(SIGHUP);
    EXPECT_FALSE(notify.WaitFor("RELOADING=1", kStartLimit).empty()) << "the service manager was not told";
    EXPECT_FALSE(notify.WaitFor("READY=1", kStartLimit).empty()) << "the reload never ended";
    // Three polls within 30 s can only come from the new 1 s period, and they must reach the
    // second simulator.
    ASSERT_TRUE(WaitUntil([&] { return CompletePollCount(second) >= 3; }, 30s)) << "the new port and period were not followed";
    ASSERT_TRUE(service.IsRunning()) << "SIGHUP ended the service";
    EXPECT_EQ(CompletePollCount(first), 1u) << "the controller of the old settings was polled again";
    EXPECT_EQ(testsupport::ReadFile(files.registry), written) << "a reload wrote the settings";

    // Stopping first makes the service save, so the data file holds everything both controllers
    // saw merged.
    StopCleanly(service);
    DataSetBlock expected = stored;
    // Folding both ledgers into one expected set checks that the reload kept the in-memory set
    // rather than starting anew.
    for (Simulator* simulator : {&first, &second}) {
        const Ledger ledger = simulator->ReadLedger();
        for (const MergedRecord& record : ledger.Merged())
            FoldRecord(expected, ledger.seed, record);
    }
    ExpectInspectedTotals(files.DataFile(kDataFile), expected);

    const std::string journal = testsupport::ReadFile(output);
    EXPECT_EQ(CountOf(journal, "settings reloaded: "), 1u) << journal;
    // The line must name both old and new values for each changed setting, behind a notice
    // priority prefix.
    EXPECT_NE(journal.find("<5>settings reloaded: DBUpdateTime 3600 s -> 1 s, TCPport " + std::to_string(first.Port()) +
                           " -> " + std::to_string(second.Port()) + "\n"),
              std::string::npos)
        << journal;
}

TEST(Reload, UnusableSettingsKeepThoseInForce)
{
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.updateSeconds = 1;
    WriteSettings(files, settings);
    const std::string output = files.dir.File("service.out");
    ServiceProcess service(files, ServiceOptions{.outputFile = output});
    ASSERT_TRUE(WaitUntil([&] { return CompletePollCount(simulator) >= 1; }, kStartLimit));

    std::filesystem::remove(files.registry);
    // A directory in place of the settings file makes the reread fail, so the reload must be
    // refused.
    std::filesystem::create_directory(files.registry); // neither readable nor writable now
    service.Signal(SIGHUP);
    const std::size_t before = CompletePollCount(simulator);
    // Two further polls show the old port and 1 s period still drive the service.
    ASSERT_TRUE(WaitUntil([&] { return CompletePollCount(simulator) >= before + 2; }, 30s)) << "polling stopped";
    ASSERT_TRUE(service.IsRunning());
    StopCleanly(service);
    const std::string journal = testsupport::ReadFile(output);
    // The refusal is logged once at warning priority, and the service keeps running.
    EXPECT_NE(journal.find("<4>settings not reloaded, those in force are kept: "), std::string::npos) << journal;
}

} // namespace
} // namespace e2e
