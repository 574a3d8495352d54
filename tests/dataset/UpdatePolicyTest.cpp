// The storage policy: which of the temporary, data and backup file each situation reads,
// writes or deletes, what the block holds afterwards, the two-day probation, the identity
// check, and the carrying of an earlier set's totals.

#include "tests/dataset/PolicyFixture.h"
#include "platform/testing/ClockControl.h"

#include <gtest/gtest.h>

namespace {

using namespace policytest;
namespace fs = std::filesystem;

// --- The files of each situation

enum class Content { None, Unreadable, YoungTemp, OldTemp, DataA, BackupA, BackupOtherRobot };
// StoreYoung and StoreOld call StoreAndCommit on a block started a day minus 100 s ago or one
// second past probation. Reconcile calls Reconcile on the block StartSet made.
enum class Operation { StoreYoung, StoreOld, Reconcile };
// Absent means the file neither existed nor exists. Untouched means the same bytes and the old
// stamp. Deleted means it is gone, and Written means a new modification time and the set's block.
enum class After { Absent, Untouched, Deleted, Written };
// FromTemp, FromData and FromBackup name the block BlockOf gives for that file's Content.
enum class BlockAfter { Unchanged, FromTemp, FromData, FromBackup, NewSet };

struct SituationRow {
    const char* situation;
    Operation operation;
    Content temp, data, backup;
    After tempAfter, dataAfter, backupAfter;
    BlockAfter block;
    // When true, the expected block's Consolidated becomes the fixed clock kT0 and all else is as
    // chosen by block.
    bool consolidatedNow;
};

// The markers 10, 20, 30, 31 and 40 make the loaded block's total show which file it came from.
// YoungTemp started a day ago and OldTemp one second past probation, both never consolidated.
DataSetBlock BlockOf(Content setup)
{
    switch (setup) {
    case Content::YoungTemp:
        return MarkedBlock(kRobotA, kCabinetA, kT0 - kDay, 0, 10);
    case Content::OldTemp:
        return MarkedBlock(kRobotA, kCabinetA, kT0 - kProbation - 1, 0, 20);
    case Content::DataA:
        return MarkedBlock(kRobotA, kCabinetA, kT0 - 10 * kDay, kT0 - 5 * kDay, 30);
    case Content::BackupA:
        return MarkedBlock(kRobotA, kCabinetA, kT0 - 10 * kDay, kT0 - 5 * kDay, 31);
    case Content::BackupOtherRobot:
        // consolidated after the data file's set began, over a shorter span: the data file stays
        return MarkedBlock(kRobotB, kCabinetA, kT0 - 8 * kDay, kT0 - 7 * kDay, 40);
    default:
        return DataSetBlock{};
    }
}

class SituationTest : public PolicyTest {
protected:
    // An old modification time marks a file as not rewritten since it was put there.
    // Whole seconds: some file systems keep times in coarser units than the clock reads.
    const fs::file_time_type kStamp =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1000));

    // Unreadable writes 100 bytes of 'x', too few to load as a block.
    void Prepare(const std::string& path, Content setup)
    {
        if (setup == Content::None)
            return;
        testsupport::WriteFile(path, setup == Content::Unreadable ? std::string(100, 'x') : Bytes(BlockOf(setup)));
        // Backdating each prepared file lets ExpectFile tell an untouched file from one rewritten
        // with identical bytes.
        fs::last_write_time(path, kStamp);
    }

    void ExpectFile(const std::string& what, const std::string& path, Content setup, After after,
                    const DataSetBlock& block)
    {
        SCOPED_TRACE(what);
        switch (after) {
        case After::Absent:
        case After::Deleted:
            EXPECT_FALSE(fs::exists(path));
            break;
        case After::Untouched:
            ASSERT_TRUE(fs::exists(path));
            // Untouched demands both the old stamp and exactly the bytes Prepare wrote.
            EXPECT_EQ(fs::last_write_time(path), kStamp);
            EXPECT_EQ(testsupport::ReadFile(path),
                      setup == Content::Unreadable ? std::string(100, 'x') : Bytes(BlockOf(setup)));
            break;
        case After::Written:
            ASSERT_TRUE(fs::exists(path));
            EXPECT_NE(fs::last_write_time(path), kStamp);
            // A written file is compared through StoredBytes, which leaves out the note the stores
            // keep in the reserved bytes.
            EXPECT_EQ(StoredBytes(path), Bytes(block));
            break;
        }
    }
};

TEST_F(SituationTest, FilesReadWrittenAndDeletedAndTheBlockAfterwards)
{
    using O = Operation;
    using S = Content;
    using A = After;
    using B = BlockAfter;
    // A young set goes to the temporary file only. An old one is committed to the data and backup
    // files and the temporary file is removed. At reconcile, a loadable temporary file wins and is
    // committed only once older than two days. Data and backup are rewritten when they disagree or
    // only the backup loads. An empty or wholly unreadable directory starts a new set in the
    // temporary file and leaves unreadable committed files alone.
    const SituationRow rows[] = {
        {"cycle, young set", O::StoreYoung, S::YoungTemp, S::DataA, S::BackupA, A::Written, A::Untouched,
         A::Untouched, B::Unchanged, false},
        {"cycle, old set, temporary file present (commit)", O::StoreOld, S::OldTemp, S::DataA, S::BackupA,
         A::Deleted, A::Written, A::Written, B::Unchanged, false},
        {"cycle, old set, no temporary file", O::StoreOld, S::None, S::DataA, S::BackupA, A::Absent, A::Written,
         A::Written, B::Unchanged, false},
        {"reconcile, young temporary file", O::Reconcile, S::YoungTemp, S::DataA, S::BackupA, A::Untouched,
         A::Untouched, A::Untouched, B::FromTemp, false},
        {"reconcile, temporary file older than two days", O::Reconcile, S::OldTemp, S::DataA, S::BackupA,
         A::Deleted, A::Written, A::Written, B::FromTemp, true},
        {"reconcile, data file and backup agree on the robot", O::Reconcile, S::None, S::DataA, S::BackupA,
         A::Absent, A::Untouched, A::Untouched, B::FromData, false},
        {"reconcile, data file and backup disagree", O::Reconcile, S::None, S::DataA, S::BackupOtherRobot,
         A::Absent, A::Written, A::Written, B::FromData, true},
        {"reconcile, only the data file loads", O::Reconcile, S::None, S::DataA, S::Unreadable, A::Absent,
         A::Untouched, A::Untouched, B::FromData, false},
        {"reconcile, only the backup loads (no data file)", O::Reconcile, S::None, S::None, S::BackupA, A::Absent,
         A::Written, A::Written, B::FromBackup, false},
        {"reconcile, only the backup loads (data file too short)", O::Reconcile, S::None, S::Unreadable,
         S::BackupA, A::Absent, A::Written, A::Written, B::FromBackup, false},
        {"reconcile, no file at all", O::Reconcile, S::None, S::None, S::None, A::Written, A::Absent, A::Absent,
         B::NewSet, true},
        {"reconcile, no file loads", O::Reconcile, S::Unreadable, S::Unreadable, S::Unreadable, A::Written,
         A::Untouched, A::Untouched, B::NewSet, true},
    };
    for (const SituationRow& row : rows) {
        SCOPED_TRACE(row.situation);
        // Every row starts with no files, since all rows share the fixture's directory.
        for (const std::string& path : {TempFile(), DataFile(), BackupFile()})
            fs::remove(path);
        Prepare(TempFile(), row.temp);
        Prepare(DataFile(), row.data);
        Prepare(BackupFile(), row.backup);

        // Robot A with cabinet A owns every block BlockOf gives except BackupOtherRobot.
        CDurDataSet set = StartSet(kRobotA, kCabinetA);
        if (row.operation == O::StoreYoung)
            set.Block = MarkedBlock(kRobotA, kCabinetA, kT0 - kDay + 100, 0, 5);
        if (row.operation == O::StoreOld)
            set.Block = BlockOf(S::OldTemp);
        // before is the block the operation starts from, and is the expected result for Unchanged
        // rows.
        const DataSetBlock before = set.Block;
        if (row.operation == O::Reconcile)
            set.Reconcile();
        else
            set.StoreAndCommit();

        DataSetBlock expected = before;
        if (row.block == B::FromTemp)
            expected = BlockOf(row.temp);
        if (row.block == B::FromData)
            expected = BlockOf(row.data);
        if (row.block == B::FromBackup)
            expected = BlockOf(row.backup);
        if (row.block == B::NewSet)
            expected = MarkedBlock(kRobotA, kCabinetA, kT0, 0, 0);
        if (row.consolidatedNow)
            expected.Consolidated = static_cast<std::int32_t>(kT0);
        EXPECT_EQ(Bytes(set.Block), Bytes(expected));

        ExpectFile("temporary file", TempFile(), row.temp, row.tempAfter, set.Block);
        ExpectFile("data file", DataFile(), row.data, row.dataAfter, set.Block);
        ExpectFile("backup file", BackupFile(), row.backup, row.backupAfter, set.Block);
        // None of these situations may write an exchange entry into the history.
        EXPECT_TRUE(Entries().empty());
    }
}

// --- Probation

TEST_F(PolicyTest, YoungUpToExactlyTwoDays)
{
    struct {
        std::int64_t age;
        bool young;
    } const cases[] = {{0, true}, {kProbation, true}, {kProbation + 1, false}, {-1, false}, {-kProbation, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        CDurDataSet set = MakeSet(kRobotA, kCabinetA);
        set.Block.Started = static_cast<std::int32_t>(kT0 - c.age);
        EXPECT_EQ(set.IsYoung(), c.young);
    }
}

// First start in an empty directory; the set is committed only by the first complete
// cycle after its two days.
TEST_F(PolicyTest, FirstCommitOneSecondAfterTwoDays)
{
    CDurDataSet set = StartSet(kRobotA, kCabinetA);
    set.Reconcile();
    // The new set exists only in the temporary file until a commit.
    EXPECT_TRUE(fs::exists(TempFile()));
    EXPECT_FALSE(fs::exists(DataFile()));
    EXPECT_FALSE(fs::exists(BackupFile()));

    // At exactly kProbation the set is still young, so this cycle writes only the temporary file
    // again.
    platform::FixTime(kT0 + kProbation);
    RunCycle(set, kRobotA, kCabinetA, 1);
    EXPECT_EQ(StoredBytes(TempFile()), Bytes(set.Block));
    EXPECT_FALSE(fs::exists(DataFile()));
    EXPECT_FALSE(fs::exists(BackupFile()));

    // One second later the cycle commits: the temporary file goes, both committed files get the
    // block, and the total is 0 + 1 + 1 = 2.
    platform::AdvanceTime(1);
    RunCycle(set, kRobotA, kCabinetA, 1);
    EXPECT_FALSE(fs::exists(TempFile()));
    EXPECT_EQ(StoredBytes(DataFile()), Bytes(set.Block));
    EXPECT_EQ(StoredBytes(BackupFile()), Bytes(set.Block));
    EXPECT_EQ(ByValue(set.Block.Started), kT0);
    EXPECT_EQ(Total(set.Block), 2);
    EXPECT_TRUE(Entries().empty());
}

// --- Identity

enum class Holds { Nothing, Unreadable, RobotB, RobotC, CabinetB };
enum class Becomes { Unchanged, NewSet, TempBlock, DataBlock, BackupBlock };

// part is the identity CheckIdentity is asked about, and robotText and cabinetText are what
// SetSerials reports as connected. temp, data and backup say what each file holds.
struct IdentityRow {
    const char* name;
    const char* part;
    std::string robotText;
    std::string cabinetText;
    Holds temp, data, backup;
    Becomes result;
};

// Every held block was consolidated four days ago and differs from the set's own block in its
// owner. RobotC is never connected in these rows.
DataSetBlock HeldBlock(Holds holds, std::int32_t marker)
{
    switch (holds) {
    case Holds::RobotB:
        return MarkedBlock(kRobotB, kCabinetA, kT0 - 9 * kDay, kT0 - 4 * kDay, marker);
    case Holds::RobotC:
        return MarkedBlock("777", kCabinetA, kT0 - 9 * kDay, kT0 - 4 * kDay, marker);
    case Holds::CabinetB:
        return MarkedBlock(kRobotA, kCabinetB, kT0 - 9 * kDay, kT0 - 4 * kDay, marker);
    default:
        return DataSetBlock{};
    }
}

TEST_F(PolicyTest, CheckIdentityKeepsTakesUpOrRestarts)
{
    using H = Holds;
    using R = Becomes;
    // In these rows, when the connected identity differs from the block's, the data file is asked
    // first and its block is taken when it holds the connected owner. The backup is asked when the
    // data file is missing or unreadable, and the temporary file's block is taken only in the row
    // without committed files; otherwise a new set begins.
    const IdentityRow rows[] = {
        {"same robot", "Robot", kRobotA, kCabinetA, H::RobotB, H::RobotB, H::RobotB, R::Unchanged},
        // Asked of the committed files first: a temporary file that is missing or cannot be
        // read just now must not make a returning robot start over (and, two days later,
        // overwrite its committed totals).
        {"other robot, no temporary file, data file holds it", "Robot", kRobotB, kCabinetA, H::Nothing, H::RobotB,
         H::RobotB, R::DataBlock},
        {"other robot, temporary file unreadable, data file holds it", "Robot", kRobotB, kCabinetA, H::Unreadable,
         H::RobotB, H::Nothing, R::DataBlock},
        {"other robot, no file holds it", "Robot", kRobotB, kCabinetA, H::Nothing, H::RobotC, H::RobotC,
         R::NewSet},
        {"other robot, data file holds it", "Robot", kRobotB, kCabinetA, H::RobotC, H::RobotB, H::RobotC,
         R::DataBlock},
        {"other robot, no data file, backup holds it", "Robot", kRobotB, kCabinetA, H::RobotC, H::Nothing,
         H::RobotB, R::BackupBlock},
        {"other robot, data file unreadable, backup holds it", "Robot", kRobotB, kCabinetA, H::RobotC,
         H::Unreadable, H::RobotB, R::BackupBlock},
        {"other robot, only the temporary file, which holds it", "Robot", kRobotB, kCabinetA, H::RobotB,
         H::Nothing, H::Nothing, R::TempBlock},
        {"other robot, data file holds a third one: the backup is not asked", "Robot", kRobotB, kCabinetA,
         H::RobotB, H::RobotC, H::RobotB, R::NewSet},
        {"other cabinet, data file holds it", "Cabinet", kRobotA, kCabinetB, H::RobotB, H::CabinetB, H::Nothing,
         R::DataBlock},
        {"other cabinet, no temporary file, data file holds it", "Cabinet", kRobotA, kCabinetB, H::Nothing,
         H::CabinetB, H::Nothing, R::DataBlock},
        {"other cabinet, no file holds it", "Cabinet", kRobotA, kCabinetB, H::Nothing, H::Nothing, H::Nothing,
         R::NewSet},
        {"robot check ignores a changed cabinet", "Robot", kRobotA, kCabinetB, H::Nothing, H::Nothing, H::Nothing,
         R::Unchanged},
        {"unknown part name", "Axis", kRobotB, kCabinetB, H::Nothing, H::Nothing, H::Nothing, R::Unchanged},
        // identity not yet known: the stored totals stay
        {"robot text empty", "Robot", "", kCabinetA, H::Nothing, H::Nothing, H::Nothing, R::Unchanged},
        {"cabinet text empty", "Cabinet", kRobotA, "", H::Nothing, H::Nothing, H::Nothing, R::Unchanged},
    };
    for (const IdentityRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::pair<std::string, Holds> files[] = {{TempFile(), row.temp}, {DataFile(), row.data},
                                                       {BackupFile(), row.backup}};
        std::int32_t marker = 100; // 101 in the temporary file, 102 in the data file, 103 in the backup
        for (const auto& [path, holds] : files) {
            ++marker;
            fs::remove(path);
            // "short" is too few bytes to load, which stands for an unreadable file.
            if (holds == H::Unreadable)
                testsupport::WriteFile(path, "short");
            else if (holds != H::Nothing)
                Put(path, HeldBlock(holds, marker));
        }
        CDurDataSet set = MakeSet(kRobotA, kCabinetA);
        // The set's own block belongs to robot A and cabinet A, started a day ago with marker 7,
        // and Unchanged rows must keep it.
        set.Block = MarkedBlock(kRobotA, kCabinetA, kT0 - kDay, 0, 7);
        set.SetSerials(row.robotText, row.cabinetText);
        const DataSetBlock before = set.Block;

        set.CheckIdentity(row.part);

        DataSetBlock expected = before;
        if (row.result == R::NewSet)
            expected = MarkedBlock(row.robotText, row.cabinetText, kT0, 0, 0);
        if (row.result == R::TempBlock)
            expected = HeldBlock(row.temp, 101);
        if (row.result == R::DataBlock)
            expected = HeldBlock(row.data, 102);
        if (row.result == R::BackupBlock)
            expected = HeldBlock(row.backup, 103);
        EXPECT_EQ(Bytes(set.Block), Bytes(expected));
    }
}

// --- Totals of an earlier set carried at a commit

TEST_F(PolicyTest, CommitCarriesTheBackupsTotalsOfAnEarlierRobot)
{
    const std::int64_t started = kT0 - 3 * kDay;
    // A commit adds the backup's totals only when the backup belongs to another robot and was
    // consolidated at or before this set's start. Consolidated -1, compared unsigned, is later
    // than any start, so nothing is carried.
    struct {
        const char* name;
        std::optional<std::string> backupRobot; // none: no backup file
        std::int64_t backupConsolidated;
        std::int32_t total;
    } const cases[] = {
        {"consolidated before this set began", kRobotB, started - 1, 5 + 40},
        {"consolidated as this set began", kRobotB, started, 5 + 40},
        {"consolidated after this set began", kRobotB, started + 1, 5},
        {"consolidated 'before 1970' is long after, unsigned", kRobotB, -1, 5},
        {"same robot", kRobotA, started - 1, 5},
        {"no backup", std::nullopt, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(BackupFile());
        if (c.backupRobot)
            Put(BackupFile(), MarkedBlock(*c.backupRobot, kCabinetA, started - 9 * kDay, c.backupConsolidated, 40));
        CDurDataSet set = MakeSet(kRobotA, kCabinetA);
        set.Block = MarkedBlock(kRobotA, kCabinetA, started, 0, 5);

        // The set is three days old, past probation, so StoreAndCommit commits it to both
        // committed files.
        set.StoreAndCommit();

        EXPECT_EQ(Total(set.Block), c.total);
        // Axes[5].AR shows that carried totals reach the axis records as well as the system
        // counters.
        EXPECT_EQ(ByValue(set.Block.Axes[5].AR), c.total);
        // The block keeps robot A as owner even when it carries the backup's totals.
        EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), kRobotA);
        EXPECT_EQ(StoredBytes(DataFile()), Bytes(set.Block));
        EXPECT_EQ(StoredBytes(BackupFile()), Bytes(set.Block));
    }
}

// --- Data file and backup of different robots at reconcile

TEST_F(PolicyTest, ReconcileSettlesADataFileAndBackupOfDifferentRobots)
{
    // A backup consolidated at or before the data set's start adds its totals to the data block
    // (30 + 40). Otherwise the longer span, Consolidated minus Started compared unsigned, wins,
    // and a tie goes to the backup. In the fourth case both spans are 4 days, and in the last the
    // data file's -1 day wraps to the largest span.
    struct {
        const char* name;
        std::int64_t dataStarted, dataConsolidated, backupStarted, backupConsolidated;
        const std::string& robot; // whose block the files hold afterwards
        std::int32_t total;
    } const cases[] = {
        {"backup consolidated before the data set began: totals carried", kT0 - 5 * kDay, kT0 - kDay,
         kT0 - 9 * kDay, kT0 - 6 * kDay, kRobotA, 30 + 40},
        {"backup consolidated as the data set began: totals carried", kT0 - 5 * kDay, kT0 - kDay, kT0 - 9 * kDay,
         kT0 - 5 * kDay, kRobotA, 30 + 40},
        {"data file spans longer", kT0 - 5 * kDay, kT0 - kDay, kT0 - 5 * kDay + 10, kT0 - kDay, kRobotA, 30},
        {"equal spans: the backup wins", kT0 - 5 * kDay, kT0 - kDay, kT0 - 5 * kDay + 10, kT0 - kDay + 10,
         kRobotB, 40},
        {"backup spans longer", kT0 - 5 * kDay, kT0 - kDay, kT0 - 6 * kDay, kT0 - kDay, kRobotB, 40},
        {"data file consolidated before it began spans longest, unsigned", kT0 - 5 * kDay, kT0 - 6 * kDay,
         kT0 - 9 * kDay, kT0 - kDay, kRobotA, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(DataFile(), MarkedBlock(kRobotA, kCabinetA, c.dataStarted, c.dataConsolidated, 30));
        Put(BackupFile(), MarkedBlock(kRobotB, kCabinetA, c.backupStarted, c.backupConsolidated, 40));
        // The set is started with the robot whose block must win. Reconcile then stamps
        // Consolidated with the fixed clock and writes both files, leaving no temporary file.
        CDurDataSet set = StartSet(c.robot, kCabinetA);

        set.Reconcile();

        EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), c.robot);
        EXPECT_EQ(Total(set.Block), c.total);
        EXPECT_EQ(ByValue(set.Block.Consolidated), kT0);
        EXPECT_FALSE(fs::exists(TempFile()));
        EXPECT_EQ(StoredBytes(DataFile()), Bytes(set.Block));
        EXPECT_EQ(StoredBytes(BackupFile()), Bytes(set.Block));
    }
}

// --- Whole stories over several cycles

// A start while the controller cannot be reached leaves both texts empty; the stored set
// must still be in memory when the first complete cycle tells who is connected.
TEST_F(PolicyTest, StartWithoutControllerKeepsTheStoredTotals)
{
    struct {
        const char* name;
        bool youngTemp; // else committed in data and backup file
        const std::string& connected;
        std::int32_t total; // after the first complete cycle, which adds 1
    } const cases[] = {
        {"committed set, same robot", false, kRobotA, 30 + 1},
        {"young set, same robot", true, kRobotA, 10 + 1},
        {"committed set, another robot connected", false, kRobotB, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {TempFile(), DataFile(), BackupFile()})
            fs::remove(path);
        const DataSetBlock young = MarkedBlock(kRobotA, kCabinetA, kT0 - kDay, 0, 10);
        const DataSetBlock committed = MarkedBlock(kRobotA, kCabinetA, kT0 - 10 * kDay, kT0 - 5 * kDay, 30);
        if (c.youngTemp)
            Put(TempFile(), young);
        else {
            Put(DataFile(), committed);
            Put(BackupFile(), committed);
        }
        // With both texts empty, Reconcile must load the stored block whoever owns it.
        CDurDataSet set = StartSet("", "");
        set.Reconcile();
        EXPECT_EQ(Bytes(set.Block), Bytes(c.youngTemp ? young : committed));

        // The first cycle names the owner. For another robot, no file holds it, so a new set of 0
        // + 1 starts; being young, it leaves the data file at 30.
        RunCycle(set, c.connected, kCabinetA, 1);
        EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), c.connected);
        EXPECT_EQ(Total(set.Block), c.total);
        if (!c.youngTemp) {
            // The committed set of the same robot is old, so this cycle commits 31 to the data
            // file.
            EXPECT_EQ(Total(*Stored(DataFile())), c.connected == kRobotA ? c.total : 30);
        }
    }
}

// A robot connected for less than two days, then the former one again: no exchange, the
// former block goes on, and the committed files never see the short-time robot.
TEST_F(PolicyTest, ShortTimeRobotLeavesNoTrace)
{
    const DataSetBlock stored = MarkedBlock(kRobotA, kCabinetA, kT0 - 30 * kDay, kT0 - 20 * kDay, 30);
    Put(DataFile(), stored);
    Put(BackupFile(), stored);
    CDurDataSet set = StartSet(kRobotA, kCabinetA);
    set.Reconcile();
    // The stored set is thirty days old, so this first cycle commits 31 to both files.
    RunCycle(set, kRobotA, kCabinetA, 1);
    ASSERT_EQ(StoredBytes(DataFile()), Bytes(set.Block));
    const std::string committed = testsupport::ReadFile(DataFile());

    // Robot B's set begins at the first step and is 2 days minus 1200 s old at the last one, so it
    // never leaves the temporary file.
    for (const std::int64_t step : {std::int64_t{600}, kDay, kDay - 1200}) {
        platform::AdvanceTime(step);
        // At the first step no file holds B, so a new set starts; later steps find the block
        // already B's and add 1000 each.
        RunCycle(set, kRobotB, kCabinetA, 1000);
        EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), kRobotB);
        EXPECT_EQ(StoredBytes(TempFile()), Bytes(set.Block));
        EXPECT_EQ(testsupport::ReadFile(DataFile()), committed);
        EXPECT_EQ(testsupport::ReadFile(BackupFile()), committed);
    }
    EXPECT_EQ(Total(set.Block), 3000);

    platform::AdvanceTime(600);
    // Robot A is found in the data file, so its committed block of 31 comes back, gains 1 and is
    // committed, and B's temporary file goes.
    RunCycle(set, kRobotA, kCabinetA, 1);

    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(fs::exists(TempFile()));
    EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), kRobotA);
    EXPECT_EQ(ByValue(set.Block.Started), ByValue(stored.Started));
    EXPECT_EQ(Total(set.Block), 30 + 1 + 1);
    for (const std::string& path : {DataFile(), BackupFile()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(StoredBytes(path), Bytes(set.Block));
    }
}

// A robot that stays past its probation is committed with an exchange entry, carrying the
// totals the backup held for the former robot.
TEST_F(PolicyTest, RobotStayingPastProbationIsAnExchange)
{
    const DataSetBlock stored = MarkedBlock(kRobotA, kCabinetA, kT0 - 30 * kDay, kT0 - 20 * kDay, 30);
    Put(DataFile(), stored);
    Put(BackupFile(), stored);
    // Data and backup agree on robot A, so Reconcile loads A's block although B is connected.
    CDurDataSet set = StartSet(kRobotB, kCabinetA);
    set.Reconcile();
    // No file holds B, so B's new set starts at kT0; being young, it stays in the temporary file.
    RunCycle(set, kRobotB, kCabinetA, 1000);
    EXPECT_EQ(StoredBytes(DataFile()), Bytes(stored));

    // B's set is now kProbation + 1 old. The commit carries the 30 from A's backup, consolidated
    // 20 days before B began, and records one exchange entry.
    platform::AdvanceTime(kProbation + 1);
    RunCycle(set, kRobotB, kCabinetA, 1000);

    EXPECT_EQ(Entries(), std::vector<std::string>{"XCHG-Robot=" + kRobotB});
    EXPECT_FALSE(fs::exists(TempFile()));
    EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), kRobotB);
    EXPECT_EQ(Total(set.Block), 2000 + 30);
    EXPECT_EQ(StoredBytes(DataFile()), Bytes(set.Block));
    EXPECT_EQ(StoredBytes(BackupFile()), Bytes(set.Block));

    platform::AdvanceTime(600);
    // The backup now belongs to B, so nothing more is carried and no second entry appears.
    RunCycle(set, kRobotB, kCabinetA, 1000);
    EXPECT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Total(set.Block), 3000 + 30);
}

} // namespace

namespace {

// --- Files the system never wrote

// One bad file never destroys good data: a data file of random bytes or far too long is not
// taken for another robot's set and written over the good backup, and a temporary file of
// random bytes is not committed over both files, nor does it put its bytes into the history.
TEST_F(PolicyTest, ABadFileNeverReplacesGoodData)
{
    const DataSetBlock good = MarkedBlock(kRobotA, kCabinetA, kT0 - 30 * kDay, kT0 - 20 * kDay, 30);
    // A fixed seed makes the same random bytes on every run.
    std::string random(sizeof(DataSetBlock), '\0');
    std::uint32_t state = 12345;
    for (char& byte : random) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    // Random bytes that would pass for a set begun long ago, were it judged by its start alone.
    std::string oldRandom = random;
    const std::int32_t longAgo = static_cast<std::int32_t>(kT0 - 10 * kDay);
    // Only Started, the first 4 bytes of the image, is overwritten, with a start ten days back.
    std::memcpy(oldRandom.data(), &longAgo, sizeof longAgo);
    const struct {
        const char* name;
        std::string file;
        std::string content;
    } cases[] = {
        {"data file of random bytes", "DURdat.bin", random},
        {"data file of 100 MB", "DURdat.bin", Bytes(good) + std::string(100u << 20, 'x')},
        {"temporary file of random bytes begun long ago", "$DURtmp.bin", oldRandom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The history is reset for each case so that the last check can demand it is unchanged.
        testsupport::WriteFile(History(), kEmptyHistory);
        for (const std::string& path : {TempFile(), DataFile(), BackupFile()})
            fs::remove(path);
        Put(DataFile(), good);
        Put(BackupFile(), good);
        // The bad file replaces the good one of the same name just written, or joins them as the
        // temporary file.
        testsupport::WriteFile(m_dir.File(c.file), c.content);

        CDurDataSet set = StartSet(kRobotA, kCabinetA);
        set.Reconcile();
        RunCycle(set, kRobotA, kCabinetA, 1);

        // The good set of 30 goes on with the cycle's 1 added, as 31 in memory and in both
        // committed files.
        EXPECT_EQ(Total(set.Block), 31);
        EXPECT_EQ(Total(*Stored(BackupFile())), 31) << "the good backup goes on";
        EXPECT_EQ(Total(*Stored(DataFile())), 31);
        EXPECT_EQ(SerialFieldText(Stored(DataFile())->RobotSerial), kRobotA);
        EXPECT_EQ(testsupport::ReadFile(History()), kEmptyHistory);
    }
}

} // namespace
