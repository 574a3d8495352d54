// Exchanges found when a set that has just come of age is committed: the committed data's
// serial texts against those of the connected robot and cabinet.

#include "tests/dataset/PolicyFixture.h"
#include "dataset/StoreStamp.h"

#include <gtest/gtest.h>

namespace {

using namespace policytest;

enum class Reference { DataFile, BackupOnly, BackupBehindUnreadableData, None };

struct ExchangeRow {
    const char* name;
    std::string oldRobot, oldCabinet; // of the committed data
    std::string newRobot, newCabinet; // of the connected equipment
    Reference reference;
    bool temporaryFile; // a young set has just come of age
    std::vector<std::string> entries;
    bool committedBefore = false; // the set in memory was committed by an earlier store
};

TEST_F(PolicyTest, CommitRecordsEachExchangeFound)
{
    const std::string adapterChanged = "00-0A-1B-2C-3D-4F#08070605-04030201";
    const std::string iob3Changed = "00-0A-1B-2C-3D-4E#08070605-04030202";
    using R = Reference;
    const ExchangeRow rows[] = {
        {"nothing changed", kRobotA, kCabinetA, kRobotA, kCabinetA, R::DataFile, true, {}},
        {"robot", kRobotA, kCabinetA, kRobotB, kCabinetA, R::DataFile, true, {"XCHG-Robot=" + kRobotB}},
        {"cabinet changed before the #", kRobotA, kCabinetA, kRobotA, adapterChanged, R::DataFile, true,
         {"XCHG-Network Adapter=00-0A-1B-2C-3D-4F"}},
        {"cabinet changed after the #", kRobotA, kCabinetA, kRobotA, iob3Changed, R::DataFile, true,
         {"XCHG-IOB3=08070605-04030202"}},
        {"cabinet changed on both sides", kRobotA, kCabinetA, kRobotA, kCabinetB, R::DataFile, true,
         {"XCHG-Cabinet=" + kCabinetB}},
        {"old text without #", kRobotA, "OLDCABINET", kRobotA, kCabinetA, R::DataFile, true,
         {"XCHG-Cabinet=" + kCabinetA}},
        {"old text starting with #", kRobotA, "#08070605-04030201", kRobotA, kCabinetA, R::DataFile, true,
         {"XCHG-Cabinet=" + kCabinetA}},
        {"old text empty", kRobotA, "", kRobotA, kCabinetA, R::DataFile, true, {"XCHG-Cabinet=" + kCabinetA}},
        // the new text is split where the old one has its "#"
        {"new text ends where the old one has its #", kRobotA, kCabinetA, kRobotA, "00-0A-1B-2C-3D-4E",
         R::DataFile, true, {"XCHG-IOB3="}},
        {"robot and network adapter, in this order", kRobotA, kCabinetA, kRobotB, adapterChanged, R::DataFile,
         true, {"XCHG-Robot=" + kRobotB, "XCHG-Network Adapter=00-0A-1B-2C-3D-4F"}},
        {"compared with the backup when there is no data file", kRobotA, kCabinetA, kRobotB, kCabinetA,
         R::BackupOnly, true, {"XCHG-Robot=" + kRobotB}},
        {"compared with the backup when the data file is too short", kRobotA, kCabinetA, kRobotB, kCabinetA,
         R::BackupBehindUnreadableData, true, {"XCHG-Robot=" + kRobotB}},
        {"nothing committed to compare with", kRobotA, kCabinetA, kRobotB, kCabinetA, R::None, true, {}},
        // A set that was never committed is compared whether or not its temporary file could
        // be read: a read that fails just now must not lose the entry.
        {"set never committed, its temporary file unread", kRobotA, kCabinetA, kRobotB, kCabinetA, R::DataFile,
         false, {"XCHG-Robot=" + kRobotB}},
        {"set committed before: no comparison", kRobotA, kCabinetA, kRobotB, kCabinetA, R::DataFile, true, {},
         true},
    };
    for (const ExchangeRow& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::WriteFile(History(), kEmptyHistory);
        for (const std::string& path : {TempFile(), DataFile(), BackupFile()})
            std::filesystem::remove(path);
        const DataSetBlock committed = MarkedBlock(row.oldRobot, row.oldCabinet, kT0 - 9 * kDay, kT0 - 4 * kDay, 30);
        if (row.reference == R::DataFile)
            Put(DataFile(), committed);
        if (row.reference == R::BackupBehindUnreadableData)
            testsupport::WriteFile(DataFile(), "short");
        if (row.reference == R::BackupOnly || row.reference == R::BackupBehindUnreadableData)
            Put(BackupFile(), committed);
        CDurDataSet set = MakeSet(row.newRobot, row.newCabinet);
        set.Block = MarkedBlock(row.newRobot, row.newCabinet, kT0 - kProbation - 1, 0, 5);
        if (row.committedBefore) {
            StoreStamp stamp;
            stamp.ExchangesRecorded = true;
            WriteStoreStamp(set.Block, stamp);
        }
        if (row.temporaryFile)
            Put(TempFile(), set.Block);

        set.StoreAndCommit();

        EXPECT_EQ(Entries(), row.entries);
        EXPECT_FALSE(std::filesystem::exists(TempFile()));
    }
}

// The entry names the set that records it: its beginning and its running time.
TEST_F(PolicyTest, EntryCarriesTheCommittedSetsBeginningAndRunningTime)
{
    Put(DataFile(), MarkedBlock(kRobotA, kCabinetA, kT0 - 9 * kDay, kT0 - 4 * kDay, 30));
    CDurDataSet set = MakeSet(kRobotB, kCabinetA);
    set.Block = MarkedBlock(kRobotB, kCabinetA, kT0 - kProbation - 1, 0, 5);
    set.Block.System.MT = 1800;
    set.Block.System.MTms = 500;
    Put(TempFile(), set.Block);

    set.StoreAndCommit();

    const std::string started = std::to_string(kT0 - kProbation - 1);
    EXPECT_NE(testsupport::ReadFile(History()).find("<XCHG-Robot DURid=\"" + started +
                                                    "\" NodeType=\"XCHG\" Name=\"autodetect\" "
                                                    "Date=\"632716704000000000\" POT=\"\" MOT=\"1800500.000000\" "
                                                    "SerialNo=\"654321\"/>\r\n"),
              std::string::npos)
        << testsupport::ReadFile(History());
}

} // namespace

// A set that came of age with no complete cycle to commit it (the system was stopped then,
// or the age came between the storing step and the reconciliation) is committed by the
// reconciliation, which records its exchanges against the committed data; a set of
// unknown equipment records none.
TEST_F(PolicyTest, ReconcileCommittingAnOldTemporarySetRecordsItsExchanges)
{
    const struct {
        const char* name;
        std::string tempRobot;
        std::vector<std::string> entries;
    } rows[] = {
        {"a new robot", kRobotB, {"XCHG-Robot=" + kRobotB}},
        {"unknown equipment", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::WriteFile(History(), kEmptyHistory);
        Put(DataFile(), MarkedBlock(kRobotA, kCabinetA, kT0 - 9 * kDay, kT0 - 4 * kDay, 30));
        Put(BackupFile(), MarkedBlock(kRobotA, kCabinetA, kT0 - 9 * kDay, kT0 - 4 * kDay, 30));
        Put(TempFile(), MarkedBlock(row.tempRobot, kCabinetA, kT0 - kProbation - 1, 0, 5));
        CDurDataSet set = MakeSet("", ""); // started while the controller could not be reached

        set.Reconcile();

        EXPECT_EQ(Entries(), row.entries);
        EXPECT_FALSE(std::filesystem::exists(TempFile()));
    }
}
