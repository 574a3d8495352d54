// A data directory whose file system fills up: the service's data directory is a small
// tmpfs that this test mounts and fills. While it is full nothing can be written, and the
// service refuses every reply after the poll whose store failed first, so that the
// controller keeps those counts; once it frees, every record the controller was told was
// taken over is in the files. Filled while a new robot's set comes of age (the service runs
// under libfaketime with its clock sped up), the commit finishes once the disk frees; filled
// until the service is stopped, the last save fails and says so in the exit status.

#include "DataFiles.h"
#include "Ledger.h"
#include "Programs.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>

#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

const char kHistory[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        "<DURrpl>\n  <Robot>\n  </Robot>\n  <Cabinet>\n  </Cabinet>\n</DURrpl>\n";

// 2026-06-01 06:00 UTC, when the service's fake clock starts.
constexpr std::int32_t kFakeStart = 1780293600;
// x50000: two days pass in about 3.5 real seconds.
const char kFakeClock[] = "@2026-06-01 06:00:00 x50000";
constexpr auto kFillAfter = 2500ms; // about 35 fake hours: the set is still young
constexpr auto kFreeAfter = 6000ms; // about 83 fake hours: the commit is long due

// The set of an earlier robot, committed before the new one begins.
DataSetBlock EarlierRobotsSet()
{
    DataSetBlock block = CommittedSet();
    block.Started = kFakeStart - 31 * 86400;
    block.Consolidated = kFakeStart - 12 * 86400;
    StoreSerialField(block.RobotSerial, "815");
    return block;
}

// The totals of a and b, integers exactly and means and sums of doubles up to rounding: the
// earlier set's totals are folded in at the commit, between polls, so the doubles are summed
// in another order than here.
std::string TotalsDiffer(const DataSetBlock& a, const DataSetBlock& b)
{
    std::string differences;
    const auto integer = [&](const char* name, long long x, long long y) {
        if (x != y)
            differences += std::string(name) + " " + std::to_string(x) + " != " + std::to_string(y) + "; ";
    };
    const auto real = [&](const char* name, double x, double y) {
        if (std::fabs(x - y) > 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)}))
            differences += std::string(name) + " " + std::to_string(x) + " != " + std::to_string(y) + "; ";
    };
    integer("CT", a.System.CT, b.System.CT);
    integer("CTms", a.System.CTms, b.System.CTms);
    integer("MT", a.System.MT, b.System.MT);
    integer("ES", a.System.ES, b.System.ES);
    integer("TES2QS", a.System.TES2QS, b.System.TES2QS);
    for (int i = 0; i < 20; ++i)
        integer("MSG_R", a.System.MSG_R[i], b.System.MSG_R[i]);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const AxisRecord &x = a.Axes[axis], &y = b.Axes[axis];
        integer("axis MT", x.MT, y.MT);
        integer("axis MTms", x.MTms, y.MTms);
        integer("AR", x.AR, y.AR);
        for (int i = 0; i < 20; ++i)
            integer("MSG_A", x.MSG_A[i], y.MSG_A[i]);
        real("MRS_V", x.MRS_V, y.MRS_V);
        real("MRS_T", x.MRS_T, y.MRS_T);
        real("MRA_V", x.MRA_V, y.MRA_V);
        real("MTq_V", x.MTq_V, y.MTq_V);
        real("MTq_T", x.MTq_T, y.MTq_T);
        real("MTP", x.MTP, y.MTP);
        real("SBD", x.SBD, y.SBD);
        for (int i = 0; i < 3; ++i)
            real("MxT", x.MxT[i], y.MxT[i]);
    }
    return differences;
}

DataSetBlock Folded(DataSetBlock totals, std::uint64_t seed, const std::vector<MergedRecord>& records,
                    std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        FoldRecord(totals, seed, records[i]);
    return totals;
}

// The service's files with their data directory on a small file system of its own, and a
// simulator to poll; a test is skipped where it cannot mount one.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting the small file system needs root";
        disk.emplace(files.data, "512k");
        if (!disk->Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk->Error());
        ASSERT_NE(simulator.Port(), 0);
        settings.port = simulator.Port();
        WriteSettings(files, settings);
    }

    ServiceFiles files;
    std::optional<SmallFileSystem> disk;
    Simulator simulator;
    ServiceSettings settings;
    const std::string filler = files.DataFile("filler");
};

// Replies the service answered with a NAK.
long Refusals(const Ledger& ledger)
{
    return static_cast<long>(std::count_if(ledger.answers.begin(), ledger.answers.end(),
                                           [](const Answer& answer) { return !answer.positive; }));
}

TEST_F(FullDisk, ACommitCutShortByAFullDiskIsFinishedOnceItFreesAndLosesNoCycle)
{
    if (FakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    const DataSetBlock earlier = EarlierRobotsSet();
    testsupport::WriteFile(files.DataFile(kHistoryFile), kHistory);
    testsupport::WriteFile(files.DataFile(kDataFile), BlockBytes(earlier));
    testsupport::WriteFile(files.DataFile(kBackupFile), BlockBytes(earlier));
    const std::string dataFile = files.DataFile(kDataFile), temporaryFile = files.DataFile(kTemporaryFile);

    const auto started = std::chrono::steady_clock::now();
    ServiceProcess service(files, {.clock = FakeClock{kFakeClock}});
    ASSERT_TRUE(WaitUntil([&] { return Exists(temporaryFile); }, kStartLimit)) << "the new robot's set never began";
    std::this_thread::sleep_until(started + kFillAfter);
    ASSERT_TRUE(Exists(temporaryFile));
    ASSERT_EQ(SerialFieldText(ReadBlock(dataFile).value().RobotSerial), "815") << "committed before the disk filled";
    const std::size_t filled = FillUpBetweenSaves(filler, files.data, service.Pid());
    ASSERT_GT(filled, 0u) << "the disk could not be filled between two saves";
    const std::size_t ledgerWhenFull = simulator.ReadLedger().Merged().size();

    std::this_thread::sleep_until(started + kFreeAfter);
    EXPECT_EQ(SerialFieldText(ReadBlock(dataFile).value().RobotSerial), "815") << "nothing committed while full";
    const Ledger whenFreed = simulator.ReadLedger();
    const std::size_t ledgerWhenFreed = whenFreed.Merged().size();
    std::filesystem::remove(filler);
    // At most the poll whose store failed first was taken over while the disk was full.
    EXPECT_LE(ledgerWhenFreed - ledgerWhenFull, 7u);
    EXPECT_GT(Refusals(whenFreed), 7) << "no replies refused while the disk was full";

    ASSERT_TRUE(WaitUntil([&] { return !Exists(temporaryFile); }, 30s)) << "the commit never finished";
    std::this_thread::sleep_for(300ms); // a few more polls after the commit
    StopCleanly(service, "after the full disk");

    const Ledger ledger = simulator.ReadLedger();
    ASSERT_LE(ledger.MostAcksOfOneReply(), 1);
    const std::vector<MergedRecord> merged = ledger.Merged();
    const std::optional<DataSetBlock> data = ReadBlock(dataFile);
    const std::optional<DataSetBlock> backup = ReadBlock(files.DataFile(kBackupFile));
    ASSERT_TRUE(data && backup);
    EXPECT_EQ(SerialFieldText(data->RobotSerial), kRobotText);
    EXPECT_EQ(BlockBytes(*data), BlockBytes(*backup));
    // The earlier robot's totals carried once, and every acknowledged record.
    const DataSetBlock all = Folded(earlier, ledger.seed, merged, merged.size());
    EXPECT_EQ(TotalsDiffer(*data, all), "") << "the committed totals against the earlier set's plus every "
                                               "acknowledged record ("
                                            << merged.size() << " records)";
    const std::string history = testsupport::ReadFile(files.DataFile(kHistoryFile));
    EXPECT_EQ(CountOf(history, "<XCHG-Robot "), 1u) << history;
    EXPECT_EQ(CountOf(history, "SerialNo=\"4711\""), 1u) << history;
    EXPECT_TRUE(ExportParses(files.DataFile(kExportFile)));
    std::printf("[ figures  ] full disk: %zu bytes filled the data directory; %zu records acknowledged while it "
                "was full, %zu in all, all of them in the committed set\n",
                filled, ledgerWhenFreed - ledgerWhenFull, merged.size());
}

// Full until the service is stopped: its last save fails, and its exit status says so. The
// restart with room finds every record taken over except those of the poll whose store
// failed first; all later replies were refused.
TEST_F(FullDisk, AStopWhileTheDiskIsFullLosesAtMostThePollWhoseStoreFailedFirst)
{
    const auto polls = [&] { return CompletePolls(simulator.ReadLedger().Merged()).size(); };

    std::size_t refused = 0;
    {
        ServiceProcess service(files);
        ASSERT_TRUE(WaitUntil([&] { return polls() >= 3; }, kStartLimit)) << "the service does not poll";
        ASSERT_GT(FillUpBetweenSaves(filler, files.data, service.Pid()), 0u);
        ASSERT_TRUE(WaitUntil([&] { return Refusals(simulator.ReadLedger()) > 3 * 7; }, kStartLimit))
            << "no replies refused";
        service.Signal(SIGTERM);
        const auto end = service.WaitForEnd(kEndLimit);
        ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
        EXPECT_TRUE(end->exited);
        EXPECT_EQ(end->status, 74) << "the last save failed, and the exit status must say so";
        refused = static_cast<std::size_t>(Refusals(simulator.ReadLedger()));
    }
    const Ledger first = simulator.ReadLedger();
    const std::vector<std::vector<MergedRecord>> firstPolls = CompletePolls(first.Merged());
    EXPECT_EQ(first.Merged().size(), firstPolls.size() * 7) << "a poll was cut short";
    std::filesystem::remove(filler);

    {
        ServiceProcess service(files);
        ASSERT_TRUE(WaitUntil([&] { return polls() >= firstPolls.size() + 2; }, kStartLimit));
        StopCleanly(service, "after the disk freed");
    }
    const Ledger ledger = simulator.ReadLedger();
    DataSetBlock expected{};
    std::size_t lost = 0;
    const Reply& failedFirst = *firstPolls.back().front().reply;
    for (const std::vector<MergedRecord>& poll : CompletePolls(ledger.Merged())) {
        if (poll.front().reply->connection == failedFirst.connection &&
            poll.front().reply->sequence == failedFirst.sequence) {
            lost += poll.size();
            continue;
        }
        for (const MergedRecord& record : poll)
            FoldRecord(expected, ledger.seed, record);
    }
    const std::optional<DataSetBlock> stored = ReadBlock(files.DataFile(kTemporaryFile));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(TotalsDiffer(*stored, expected), "");
    std::printf("[ figures  ] full disk at the stop: %zu replies refused while full, %zu records of the poll whose "
                "store failed first lost, %zu records taken over in all\n",
                refused, lost, ledger.Merged().size());
}

} // namespace
} // namespace e2e
