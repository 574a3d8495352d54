// Failures during a commit: every file operation is made to fail in turn, once alone and
// once with all that follow it (a crash at that point). No file is ever torn: after a crash
// each file holds its old or its new content, and the files change in the order in which
// the policy writes them.

#include "dataset/PolicyFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace policytest;

// Content of a file, or none when it does not exist.
using FileState = std::optional<std::string>;
using Files = std::map<std::string, FileState>;

enum class Operation { StoreAndCommit, Reconcile };

struct Scenario {
    const char* name;
    std::optional<DataSetBlock> temp, data, backup;
    Operation operation;
    std::string robot;              // connected
    std::vector<std::string> order; // the files that change, in the order they change
};

class CommitCrashTest : public PolicyTest {
protected:
    std::map<std::string, std::string> Paths() const
    {
        return {{"history", History()}, {"temp", TempFile()}, {"data", DataFile()}, {"backup", BackupFile()}};
    }

    Files Snapshot() const
    {
        Files files;
        for (const auto& [name, path] : Paths())
            files[name] = std::filesystem::exists(path) ? FileState(testsupport::ReadFile(path)) : std::nullopt;
        return files;
    }

    // Puts the scenario's files in place and runs its operation under the fault; returns
    // the block the operation was handed.
    DataSetBlock Run(const Scenario& scenario, testsupport::FileFault fault)
    {
        m_faults.Clear();
        for (const auto& [name, path] : Paths())
            std::filesystem::remove(path);
        testsupport::WriteFile(History(), kEmptyHistory);
        const std::pair<std::string, const std::optional<DataSetBlock>*> files[] = {
            {TempFile(), &scenario.temp}, {DataFile(), &scenario.data}, {BackupFile(), &scenario.backup}};
        for (const auto& [path, block] : files)
            if (*block)
                Put(path, **block);

        CDurDataSet set = StartSet(scenario.robot, kCabinetA);
        if (scenario.operation == Operation::StoreAndCommit)
            set.Block = *scenario.temp; // the set in memory is the one that has come of age
        const DataSetBlock handed = set.Block;
        m_faults.Inject(fault);
        if (scenario.operation == Operation::StoreAndCommit)
            set.StoreAndCommit();
        else
            set.Reconcile();
        return handed;
    }
};

const DataSetBlock kCommittedA = MarkedBlock(kRobotA, kCabinetA, kT0 - 30 * kDay, kT0 - 20 * kDay, 30);

const Scenario kScenarios[] = {
    {"commit of a new robot's set that has come of age: exchange entry, carried totals",
     MarkedBlock(kRobotB, kCabinetA, kT0 - kProbation - 1, 0, 5), kCommittedA, kCommittedA,
     Operation::StoreAndCommit, kRobotB, {"history", "backup", "data", "temp"}},
    {"reconcile of a temporary file older than two days", MarkedBlock(kRobotB, kCabinetA, kT0 - 3 * kDay, 0, 5),
     kCommittedA, kCommittedA, Operation::Reconcile, kRobotB, {"data", "backup", "temp"}},
    {"reconcile of a data file and a backup of different robots", std::nullopt,
     MarkedBlock(kRobotA, kCabinetA, kT0 - 5 * kDay, kT0 - kDay, 30),
     MarkedBlock(kRobotB, kCabinetA, kT0 - 9 * kDay, kT0 - 6 * kDay, 40), Operation::Reconcile, kRobotA,
     {"data", "backup"}},
};

TEST_F(CommitCrashTest, FilesAreOldOrNewNeverTorn)
{
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        Run(scenario, {});
        const Files after = Snapshot();
        Run(scenario, {1, true});
        const Files before = Snapshot();
        for (const std::string& name : scenario.order)
            ASSERT_NE(before.at(name), after.at(name)) << name << " changes in this scenario";

        for (const bool persistent : {true, false}) {
            const int completedAt = testsupport::ForEachFileFault(200, [&](int failAt) {
                SCOPED_TRACE(::testing::Message() << "operation " << failAt << (persistent ? " and after" : " alone"));
                const DataSetBlock handed = Run(scenario, {failAt, persistent});
                const bool reached = m_faults.Counted() >= failAt;
                m_faults.Clear();
                const Files now = Snapshot();

                // A single failure may make the policy take another branch (a load that
                // fails: no totals carried, or the backup taken for the data file), yet each
                // binary file then holds one whole block that the scenario had or made.
                std::set<FileState> wholeBlocks = {FileState(Bytes(handed))};
                for (const std::string& name : {"temp", "data", "backup"})
                    wholeBlocks.insert({before.at(name), after.at(name)});
                for (const auto& [name, state] : now) {
                    SCOPED_TRACE(name);
                    const bool oldOrNew = state == before.at(name) || state == after.at(name);
                    const bool whole = !persistent && name != "history" && wholeBlocks.count(state) != 0;
                    EXPECT_TRUE(oldOrNew || whole);
                }
                if (persistent) {
                    bool earlierUnchanged = false;
                    for (const std::string& name : scenario.order) {
                        const bool changed = now.at(name) == after.at(name);
                        EXPECT_FALSE(changed && earlierUnchanged) << name << " changed before an earlier file";
                        earlierUnchanged = earlierUnchanged || !changed;
                    }
                }
                if (!reached)
                    EXPECT_EQ(now, after);
                return !reached;
            });
            EXPECT_GT(completedAt, 0);
        }
    }
}

// A crash at any point of a commit, then a restart: the committed files hold the new
// robot's set, with or without the totals carried from the backup, but never the set lost
// and never the earlier robot's totals counted twice.
TEST_F(CommitCrashTest, RestartAfterACrashAnywhereInACommitLosesNothingAndCountsNothingTwice)
{
    const Scenario& commit = kScenarios[0];
    const std::int32_t newSet = Total(*commit.temp);
    const std::int32_t carried = newSet + Total(kCommittedA);
    const int completedAt = testsupport::ForEachFileFault(200, [&](int failAt) {
        SCOPED_TRACE(::testing::Message() << "crash at operation " << failAt);
        Run(commit, {failAt, true});
        const bool reached = m_faults.Counted() >= failAt;
        m_faults.Clear();

        CDurDataSet restarted = StartSet(kRobotB, kCabinetA);
        restarted.Reconcile();
        const std::optional<DataSetBlock> data = Stored(DataFile());
        const std::optional<DataSetBlock> backup = Stored(BackupFile());
        EXPECT_TRUE(data && backup);
        if (!data || !backup)
            return true;
        EXPECT_EQ(SerialFieldText(data->RobotSerial), kRobotB);
        EXPECT_EQ(SerialFieldText(backup->RobotSerial), kRobotB);
        EXPECT_TRUE(Total(*data) == newSet || Total(*data) == carried) << Total(*data);
        EXPECT_EQ(Total(restarted.Block), Total(*data));
        EXPECT_FALSE(std::filesystem::exists(TempFile()));
        return !reached;
    });
    EXPECT_GT(completedAt, 0);
}

} // namespace
