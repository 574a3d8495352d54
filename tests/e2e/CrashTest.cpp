// kill -9 at random moments, hundreds of times over, each run against a fresh simulator
// whose ledger tells what the service acknowledged: after every kill each binary file is a
// whole block, the export file parses and was rewritten by the run when one of its polls
// completed before the poll in flight, and the stored totals are exactly those of the
// earlier runs plus this run's complete polls, perhaps without the last one (the cycle in
// flight at the kill). Nothing acknowledged is counted twice.

#include "DataFiles.h"
#include "Ledger.h"
#include "Programs.h"
#include "platform/TemporaryName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace e2e {
namespace {

DataSetBlock Folded(DataSetBlock totals, std::uint64_t seed, const std::vector<std::vector<MergedRecord>>& polls,
                    std::size_t count)
{
    for (std::size_t p = 0; p < count; ++p)
        for (const MergedRecord& record : polls[p])
            FoldRecord(totals, seed, record);
    return totals;
}

long long CtMilliseconds(const DataSetBlock& block)
{
    return static_cast<long long>(block.System.CT) * 1000 + block.System.CTms;
}

void ExpectWholeBlockOrNothing(const std::string& path, int run)
{
    if (!Exists(path))
        return;
    EXPECT_EQ(std::filesystem::file_size(path), sizeof(DataSetBlock)) << path << " after kill " << run;
}

TEST(Crashes, KillNineAtRandomMomentsLosesAtMostTheCycleInFlight)
{
    const int restarts = 200 * SoakFactor();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMs(0, 400);
    SCOPED_TRACE("random seed " + std::to_string(seed));

    ServiceFiles files;
    ServiceSettings settings;
    DataSetBlock expected{};
    int polls = 0, lostCycles = 0, records = 0, inspected = 0;
    long long lostCtMs = 0, largestLossCtMs = 0; // robot CT of the polls lost at a kill
    const auto started = std::chrono::steady_clock::now();
    for (int run = 1; run <= restarts; ++run) {
        Simulator simulator({"--seed", std::to_string(run)});
        ASSERT_NE(simulator.Port(), 0);
        settings.port = simulator.Port();
        WriteSettings(files, settings);
        const std::string exportPath = files.DataFile(kExportFile);
        const std::string exportBefore = Exists(exportPath) ? testsupport::ReadFile(exportPath) : std::string();
        {
            ServiceProcess service(files);
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
            const ChildEnd end = service.Kill();
            ASSERT_EQ(end.status, -SIGKILL) << "the service ended by itself before kill " << run;
        }
        const Ledger ledger = simulator.ReadLedger();
        ASSERT_LE(ledger.MostAcksOfOneReply(), 1) << "a record acknowledged twice in run " << run;
        const auto complete = CompletePolls(ledger.Merged());

        for (const std::string& name : {kDataFile, kBackupFile, kTemporaryFile})
            ExpectWholeBlockOrNothing(files.DataFile(name), run);
        if (Exists(exportPath)) {
            EXPECT_TRUE(ExportParses(exportPath)) << "export file after kill " << run;
        }
        // A poll begins once the one before it has written its export.
        if (complete.size() >= 2) {
            EXPECT_NE(testsupport::ReadFile(exportPath), exportBefore) << "export not rewritten in run " << run;
        }

        // The set is young: it lives in the temporary file.
        const DataSetBlock stored = ReadBlock(files.DataFile(kTemporaryFile)).value_or(DataSetBlock{});
        const DataSetBlock all = Folded(expected, ledger.seed, complete, complete.size());
        const DataSetBlock allButLast =
            complete.empty() ? expected : Folded(expected, ledger.seed, complete, complete.size() - 1);
        if (SameTotals(stored, all)) {
            expected = all;
        } else if (SameTotals(stored, allButLast)) {
            expected = allButLast;
            ++lostCycles;
            const long long loss = CtMilliseconds(all) - CtMilliseconds(allButLast);
            lostCtMs += loss;
            largestLossCtMs = std::max(largestLossCtMs, loss);
        } else {
            FAIL() << "after kill " << run << " the stored totals are neither the " << complete.size()
                   << " complete polls of this run nor all but the last of them";
        }
        polls += static_cast<int>(complete.size());
        records += static_cast<int>(ledger.Merged().size());
        if (run % 25 == 0) {
            ++inspected;
            ExpectInspectedTotals(files.DataFile(kTemporaryFile), expected);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[ figures  ] crashes: " << restarts << " kills survived, " << polls << " complete polls, " << records
              << " records acknowledged and merged, " << lostCycles << " cycles in flight lost at a kill ("
              << lostCtMs << " ms of robot CT, at most " << largestLossCtMs << " ms at one kill), " << inspected
              << " inspections, " << seconds << " s\n";
    EXPECT_GE(polls, restarts / 2) << "the kills came too early to test much";
}

// A kill in the middle of a save leaves the save's temporary beside the file it was to
// replace. The next start removes those of every file the service rewrites (the settings
// file's too), takes up the
// committed set and polls on; a name the service never writes stays.
TEST(Crashes, TheNextStartRemovesTheTemporariesAKillLeft)
{
    ServiceFiles files;
    testsupport::TempDir textfiles; // the metrics file lives outside the data directory
    const std::string metricsFile = textfiles.File("voroziver.prom");
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceSettings settings;
    settings.port = simulator.Port();
    settings.extraLines = testsupport::TextLine("DURmetrics", metricsFile);
    WriteSettings(files, settings);
    const DataSetBlock committed = CommittedSet();
    WriteCommittedSet(files, committed);

    std::vector<std::string> leftovers;
    for (const std::string& name : {kDataFile, kBackupFile, kTemporaryFile, kExportFile, kHistoryFile})
        leftovers.push_back(platform::TemporaryNameBeside(files.DataFile(name)));
    leftovers.push_back(platform::TemporaryNameBeside(metricsFile));
    leftovers.push_back(platform::TemporaryNameBeside(files.registry));
    // As far as the write got before the kill: half a block.
    const std::string halfBlock = BlockBytes(committed).substr(0, sizeof(DataSetBlock) / 2);
    for (const std::string& leftover : leftovers)
        testsupport::WriteFile(leftover, halfBlock);
    const std::string foreign = files.DataFile(kDataFile + ".tmp");
    testsupport::WriteFile(foreign, halfBlock);

    ServiceProcess service(files);
    EXPECT_TRUE(WaitUntil([&] { return std::none_of(leftovers.begin(), leftovers.end(), Exists); }, kStartLimit))
        << "leftovers still there";
    EXPECT_TRUE(WaitUntil([&] { return CompletePolls(simulator.ReadLedger().Merged()).size() >= 2; }, kStartLimit))
        << "the service did not poll on";
    StopCleanly(service);

    EXPECT_EQ(testsupport::ReadFile(foreign), halfBlock);
    const Ledger ledger = simulator.ReadLedger();
    const auto complete = CompletePolls(ledger.Merged());
    const std::optional<DataSetBlock> stored = ReadBlock(files.DataFile(kDataFile));
    ASSERT_TRUE(stored.has_value()) << "the committed set is gone";
    // A poll may have been in flight at the stop.
    EXPECT_TRUE(SameTotals(*stored, Folded(committed, ledger.seed, complete, complete.size())) ||
                SameTotals(*stored, Folded(committed, ledger.seed, complete, complete.size() - 1)))
        << "the data file holds neither the committed set with this run's polls nor with all but the last";
}

} // namespace
} // namespace e2e
