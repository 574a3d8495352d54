// The service against a controller that misbehaves in every way the simulator knows, at
// random, over at least a thousand polls: it never crashes or hangs, and after a suspend
// step has saved, the totals in the data file are exactly the stored set plus the records
// the controller saw acknowledged, each once.

#include "DataFiles.h"
#include "Ledger.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace e2e {
namespace {

// Faults that cost the service its 1 s reply wait come rarely, so that a thousand polls
// stay within a minute or two; the rest come often enough to be seen dozens of times.
const char* const kFaults[] = {
    "late:0.001",           "silence:0.001",        "wrong-magic:0.003", "wrong-type:0.003",
    "too-long:0.003",       "short-payload:0.003",   "close-mid-frame:0.003", "reset-mid-frame:0.003",
    "wrong-argument:0.006", "argument-7:0.006",      "split:0.02",
};

// Requests, answers: the ledger has stopped growing for `quiet`.
bool WaitForQuietLedger(Simulator& simulator, std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t last = 0;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const Ledger ledger = simulator.ReadLedger();
        const std::size_t size = ledger.requests.size() + ledger.answers.size();
        if (size != last) {
            last = size;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(WireFaults, EveryFaultKindAtRandomLosesNothingAndCountsNothingTwice)
{
    const int wantedPolls = 1000 * SoakFactor();
    std::vector<std::string> arguments{"--seed", "20261212", "--split-at", "3,20,21,200"};
    for (const char* fault : kFaults)
        arguments.insert(arguments.end(), {"--fault", fault});
    Simulator simulator(arguments);
    ASSERT_NE(simulator.Port(), 0);

    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.loopDelayMs = 10;
    WriteSettings(files, settings);
    const DataSetBlock stored = CommittedSet();
    WriteCommittedSet(files, stored);

    const auto started = std::chrono::steady_clock::now();
    ServiceProcess service(files);
    Ledger ledger;
    const auto limit = started + std::chrono::minutes(5) * SoakFactor();
    while (ledger.RequestsFor(0) < wantedPolls) {
        ASSERT_TRUE(service.IsRunning()) << "the service ended after " << ledger.RequestsFor(0) << " polls";
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "only " << ledger.RequestsFor(0) << " polls";
        std::this_thread::sleep_for(1s);
        ledger = simulator.ReadLedger();
    }

    // Suspend: the next tick saves and closes the link; no request follows.
    service.Signal(SIGUSR1);
    ASSERT_TRUE(WaitForQuietLedger(simulator, 2500ms, 30s)) << "the service kept polling while suspended";
    ASSERT_TRUE(service.IsRunning());
    ledger = simulator.ReadLedger();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::vector<MergedRecord> merged = ledger.Merged();
    DataSetBlock expected = stored;
    for (const MergedRecord& record : merged)
        FoldRecord(expected, ledger.seed, record);
    EXPECT_LE(ledger.MostAcksOfOneReply(), 1) << "a record was acknowledged twice";
    ExpectInspectedTotals(files.DataFile(kDataFile), expected);
    ExpectInspectedTotals(files.DataFile(kBackupFile), expected);
    EXPECT_TRUE(ExportParses(files.DataFile(kExportFile)));

    const auto faults = ledger.FaultsByKind();
    int injected = 0;
    std::cout << "[ figures  ] wire faults: " << ledger.RequestsFor(0) << " polls, " << ledger.replies.size()
              << " replies, " << merged.size() << " records acknowledged and merged, " << CompletePolls(merged).size()
              << " complete polls, " << ledger.connections << " connections, " << seconds << " s\n[ figures  ] faults:";
    for (const char* spec : kFaults) {
        const std::string kind = std::string(spec).substr(0, std::string(spec).find(':'));
        const int count = faults.count(kind) ? faults.at(kind) : 0;
        injected += count;
        std::cout << " " << kind << " " << count;
        EXPECT_GT(count, 0) << kind << " was never injected";
    }
    std::cout << " (" << injected << " in all)\n";

    StopCleanly(service, "after the faults");
}

} // namespace
} // namespace e2e
