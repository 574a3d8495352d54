// Nothing lost, nothing counted twice. The real data set is driven through the sequences
// that matter while the file layer fails: one operation once, every operation for a few
// polls, a disk that fills up, and a crash with or without a power cut at every operation
// of a poll. After further polls and a restart the files must hold what a model says: the
// earlier robot's totals carried once plus every acknowledged cycle (the cycle in flight at
// a crash may be lost, never doubled), data file and backup of the same set, each exchange
// in the history once, and every file loadable. Each poll rewrites the export as the service
// does, between the store and the reconciliation, without flushing it: after a power cut it
// holds the export of the poll before or the one the cut poll wrote, whole, where the file
// system carries a file's data with its rename over an existing file (ext4's default); in
// the strict model, where only what was synced survives, it may also be empty. The next poll
// rewrites it. The data set keeps its promise in both models.

#include "tests/dataset/PolicyFixture.h"
#include "dataset/StoreStamp.h"
#include "outputs/ExportWriter.h"
#include "tests/support/FileFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

using namespace policytest;
namespace fs = std::filesystem;

const std::string kIob3Changed = "00-0A-1B-2C-3D-4E#08070605-04030202";

constexpr std::int32_t kYoungTotal = 5;
constexpr std::int32_t kCommittedTotal = 30;
// A set of this age at start is young at the first poll and comes of age before the second.
constexpr std::int64_t kAlmostOfAge = kProbation - 25;
constexpr std::int64_t kPollInterval = 20;

struct Sequence {
    const char* name;
    std::string robot, cabinet;       // connected throughout
    bool youngSet;                    // a young set in the temporary file (else only committed files)
    std::int64_t age;                 // of the young set at the first poll
    std::string committedRobot;       // of the data file and backup
    std::string committedCabinet;
    bool carried;                     // the committed totals go on in the young set
    std::vector<std::string> entries; // exchanges recorded once the set is committed
};

const Sequence kSequences[] = {
    {"a young set growing", kRobotB, kCabinetA, true, kDay, kRobotA, kCabinetA, false, {}},
    {"coming of age with a different robot", kRobotB, kCabinetA, true, kAlmostOfAge, kRobotA, kCabinetA, true,
     {"XCHG-Robot=" + kRobotB}},
    {"coming of age with a different cabinet", kRobotA, kCabinetB, true, kAlmostOfAge, kRobotA, kCabinetA, false,
     {"XCHG-Cabinet=" + kCabinetB}},
    {"coming of age with the same robot", kRobotA, kCabinetA, true, kAlmostOfAge, kRobotA, kCabinetA, false, {}},
    {"an exchange of the IOB3 component", kRobotA, kIob3Changed, true, kAlmostOfAge, kRobotA, kCabinetA, false,
     {"XCHG-IOB3=08070605-04030202"}},
    {"an ordinary committed poll", kRobotA, kCabinetA, false, 0, kRobotA, kCabinetA, false, {}},
};

// PowerCutAfterCommit: the file system commits its journal by itself just before the cut,
// so that every rename the poll made so far is on the disk, flushed or not. The Ext4 kinds cut
// the power in the model where a rename over a file carries the file's data.
enum class FaultKind { Once, ForAWhile, DiskFull, Crash, PowerCut, PowerCutAfterCommit, Ext4PowerCut,
                       Ext4PowerCutAfterCommit };

bool CutsPower(FaultKind kind) { return kind >= FaultKind::PowerCut; }
bool CommitsFirst(FaultKind kind)
{
    return kind == FaultKind::PowerCutAfterCommit || kind == FaultKind::Ext4PowerCutAfterCommit;
}
bool Ext4(FaultKind kind) { return kind == FaultKind::Ext4PowerCut || kind == FaultKind::Ext4PowerCutAfterCommit; }

const char* Name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Once:
        return "fails once at operation";
    case FaultKind::ForAWhile:
        return "fails for three polls from operation";
    case FaultKind::DiskFull:
        return "disk full for three polls from byte";
    case FaultKind::Crash:
        return "killed at operation";
    case FaultKind::PowerCut:
        return "power cut at operation";
    case FaultKind::PowerCutAfterCommit:
        return "power cut after a journal commit at operation";
    case FaultKind::Ext4PowerCut:
        return "power cut (ext4) at operation";
    case FaultKind::Ext4PowerCutAfterCommit:
        return "power cut (ext4) after a journal commit at operation";
    }
    return "?";
}

// The polls of one run: one clean poll, the poll the fault strikes, the polls it lasts,
// and clean polls after it; then a restart and one more poll.
constexpr int kPollsWhileFailing = 3;
constexpr int kPollsAfter = 2;

class CommitSweepTest : public PolicyTest {
protected:
    testsupport::FaultInjectionFileSystem& Layer() { return m_faults.Layer(); }

    void Prepare(const Sequence& sequence)
    {
        Layer().StopFailing();
        for (const std::string& path : {TempFile(), DataFile(), BackupFile(), Export()})
            fs::remove(path);
        testsupport::WriteFile(History(), kEmptyHistory);
        const DataSetBlock committed = MarkedBlock(sequence.committedRobot, sequence.committedCabinet,
                                                   kT0 - 40 * kDay, kT0 - 20 * kDay, kCommittedTotal);
        Put(DataFile(), committed);
        Put(BackupFile(), committed);
        if (sequence.youngSet)
            Put(TempFile(), MarkedBlock(sequence.robot, sequence.cabinet, kT0 - sequence.age, 0, kYoungTotal));
        Layer().ForgetUnflushed();
        platform::FixTime(kT0);
    }

    // The service at start: the set taken up from the files.
    CDurDataSet Start(const Sequence& sequence)
    {
        CDurDataSet set = StartSet(sequence.robot, sequence.cabinet);
        set.Reconcile();
        return set;
    }

    std::string Export() const { return m_dir.File("DURexp.xml"); }

    // A complete poll as the service makes it: merge, store, export, reconcile.
    void Poll(CDurDataSet& set, const Sequence& sequence) const
    {
        platform::AdvanceTime(kPollInterval);
        if (set.Block.Started == 0)
            set.MarkStarted();
        set.SetSerials(sequence.robot, sequence.cabinet);
        set.CheckIdentity("Robot");
        set.CheckIdentity("Cabinet");
        MergeSystem(set.Block.System, PolledSystem(1));
        for (AxisRecord& axis : set.Block.Axes)
            MergeAxis(axis, PolledAxis(1));
        set.StoreAndCommit();
        WriteExport(set.Block, Export());
        set.Reconcile();
    }

    // The export as a reader finds it now; empty when there is none.
    std::string ExportNow() const { return fs::exists(Export()) ? testsupport::ReadFile(Export()) : std::string(); }

    // What the totals must come to when `polls` cycles were acknowledged and kept.
    static std::int32_t Expected(const Sequence& sequence, int polls)
    {
        const std::int32_t begun = sequence.youngSet ? kYoungTotal : kCommittedTotal;
        return begun + (sequence.carried ? kCommittedTotal : 0) + polls;
    }

    // Runs the sequence with the fault at `at`; false once the fault point lies past the
    // operations of the poll it strikes (the sweep is complete).
    bool Run(const Sequence& sequence, FaultKind kind, int at)
    {
        Prepare(sequence);
        Layer().UseModel(Ext4(kind) ? testsupport::FaultInjectionFileSystem::Model::RenameCarriesData
                                    : testsupport::FaultInjectionFileSystem::Model::Strict);
        int polls = 0;
        std::optional<CDurDataSet> set = Start(sequence);
        Poll(*set, sequence);
        ++polls;

        const std::string exportBefore = ExportNow();
        EXPECT_FALSE(exportBefore.empty()) << "the clean poll wrote the export";
        Arm(kind, at);
        Poll(*set, sequence); // the cycle in flight when the fault strikes
        const std::string exportWritten = ExportNow();
        const bool reached = Layer().Operations() >= at || kind == FaultKind::DiskFull;
        bool inFlightMayBeLost = false;
        if (kind == FaultKind::Crash || CutsPower(kind)) {
            inFlightMayBeLost = true;
            if (CommitsFirst(kind))
                Layer().CommitMetadata();
            if (CutsPower(kind))
                Layer().CutPower();
            const std::string exportAfter = ExportNow();
            const bool emptiedInStrictModel = CutsPower(kind) && !Ext4(kind) && exportAfter.empty() && fs::exists(Export());
            EXPECT_TRUE(exportAfter == exportBefore || exportAfter == exportWritten || emptiedInStrictModel)
                << "the export after the cut is neither the one before nor the one written: " << exportAfter.size()
                << " bytes";
            set.reset();
            Layer().StopFailing();
        } else {
            for (int i = 1; i < kPollsWhileFailing && kind != FaultKind::Once; ++i) {
                Poll(*set, sequence);
                ++polls;
            }
            Layer().StopFailing();
        }
        ++polls;
        if (set) {
            for (int i = 0; i < kPollsAfter; ++i) {
                Poll(*set, sequence);
                ++polls;
            }
            const std::int32_t inMemory = Total(set->Block);
            EXPECT_EQ(inMemory, Expected(sequence, polls)) << "in memory before the restart";
        }

        CDurDataSet restarted = Start(sequence);
        Poll(restarted, sequence);
        ++polls;
        ExpectKept(sequence, restarted, polls, inFlightMayBeLost);
        EXPECT_NE(ExportNow().find("<Timestamp>" + std::to_string(platform::CurrentTime()) + "</Timestamp>"),
                  std::string::npos)
            << "the poll after the restart rewrote the export";
        return reached;
    }

    void Arm(FaultKind kind, int at)
    {
        switch (kind) {
        case FaultKind::Once:
            Layer().FailOnceAt(at);
            break;
        case FaultKind::ForAWhile:
        case FaultKind::Crash:
        case FaultKind::PowerCut:
        case FaultKind::PowerCutAfterCommit:
        case FaultKind::Ext4PowerCut:
        case FaultKind::Ext4PowerCutAfterCommit:
            Layer().FailFrom(at);
            break;
        case FaultKind::DiskFull:
            Layer().DiskFullFromByte(static_cast<std::uint64_t>(at));
            break;
        }
    }

    void ExpectKept(const Sequence& sequence, const CDurDataSet& restarted, int polls, bool inFlightMayBeLost)
    {
        const std::int32_t total = Total(restarted.Block);
        if (inFlightMayBeLost)
            EXPECT_TRUE(total == Expected(sequence, polls) || total == Expected(sequence, polls - 1))
                << "total " << total << ", expected " << Expected(sequence, polls) << " or one less";
        else
            EXPECT_EQ(total, Expected(sequence, polls));
        EXPECT_EQ(SerialFieldText(restarted.Block.RobotSerial), sequence.robot);
        EXPECT_EQ(SerialFieldText(restarted.Block.CabinetSerial), sequence.cabinet);

        const std::optional<DataSetBlock> data = Stored(DataFile());
        const std::optional<DataSetBlock> backup = Stored(BackupFile());
        ASSERT_TRUE(data && backup) << "the committed files load";
        EXPECT_TRUE(SameDataSet(*data, *backup)) << "data file and backup hold the same set";
        const bool committed = !sequence.youngSet || sequence.age == kAlmostOfAge;
        if (committed) {
            EXPECT_EQ(Bytes(*data), Bytes(restarted.Block));
            EXPECT_EQ(Bytes(*backup), Bytes(restarted.Block));
            EXPECT_FALSE(fs::exists(TempFile())) << "the temporary file goes once the set is committed";
            EXPECT_EQ(Entries(), sequence.entries);
        } else {
            EXPECT_EQ(SerialFieldText(data->RobotSerial), sequence.committedRobot) << "a young set is not committed";
            EXPECT_EQ(Total(*data), kCommittedTotal);
            EXPECT_EQ(StoredBytes(TempFile()), Bytes(restarted.Block));
            EXPECT_TRUE(Entries().empty());
        }
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "DURdat.bin" || name == "DURdat.bak" || name == "$DURtmp.bin" || name == "DURrpl.xml" ||
                        name == "DURexp.xml")
                << "left behind: " << name;
        }
    }
};

TEST_F(CommitSweepTest, EveryFaultAtEveryPointKeepsThePromise)
{
    std::map<FaultKind, int> points;
    int polls = 0;
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        for (const FaultKind kind :
             {FaultKind::Once, FaultKind::ForAWhile, FaultKind::Crash, FaultKind::PowerCut,
              FaultKind::PowerCutAfterCommit, FaultKind::Ext4PowerCut, FaultKind::Ext4PowerCutAfterCommit}) {
            const int stoppedAt = testsupport::ForEachFileFault(199, [&](int at) {
                SCOPED_TRACE(::testing::Message() << Name(kind) << " " << at);
                const bool reached = Run(sequence, kind, at);
                ++points[kind];
                polls += kPollsAfter + kPollsWhileFailing + 2;
                return ::testing::Test::HasFailure() || !reached;
            });
            EXPECT_NE(stoppedAt, 0) << "the sweep ran to its bound";
        }
        // A disk that fills at every 487th byte of what the faulted poll writes.
        for (int at = 0; at <= 12000; at += 487) {
            SCOPED_TRACE(::testing::Message() << Name(FaultKind::DiskFull) << " " << at);
            Run(sequence, FaultKind::DiskFull, at);
            ++points[FaultKind::DiskFull];
            polls += kPollsAfter + kPollsWhileFailing + 2;
            if (::testing::Test::HasFailure())
                break;
        }
    }
    std::printf("[ figures  ] commit sweep: %zu sequences; fault points: %d failed once, %d failing for %d polls, "
                "%d disk full for %d polls, %d kills, %d power cuts, %d after a journal commit, and as many of both "
                "again with ext4's rename ordering (%d, %d); %d polls in all, %d after each fault and a restart\n",
                std::size(kSequences), points[FaultKind::Once], points[FaultKind::ForAWhile], kPollsWhileFailing,
                points[FaultKind::DiskFull], kPollsWhileFailing, points[FaultKind::Crash],
                points[FaultKind::PowerCut], points[FaultKind::PowerCutAfterCommit], points[FaultKind::Ext4PowerCut],
                points[FaultKind::Ext4PowerCutAfterCommit], polls, kPollsAfter + 1);
}

} // namespace
