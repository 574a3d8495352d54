/*
 * Tests CDurDataSet against its data file: a new set's block, the setters, and save and load of
 * the raw block bytes. Load must refuse short, long or implausible files, and saves are checked
 * under injected file faults. SetUp fixes the clock at kNow, so every Started value a test expects
 * is kNow plus whatever it advances. TearDown clears injected faults and restores system time so
 * neither leaks into the next test. Each test builds its sets through MakeSet, whose four paths
 * all lie in one temporary directory.
 */
#include "dataset/DurDataSet.h"
#include "platform/testing/ClockControl.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/support/BlockFiles.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The fixed clock value SetUp installs; tests derive every expected Started and Consolidated from
// it.
constexpr std::int64_t kNow = 1136073600;

using testsupport::BlockBytes;

// A block in which every byte differs from its neighbours, so that a shifted, cut or
// reordered byte shows.
DataSetBlock PatternBlock(unsigned char seed)
{
    // Byte i gets i * 7 + seed, wrapping modulo 256, so neighbours always differ by 7: seed 1
    // gives 1, 8, 15.
    std::string bytes(sizeof(DataSetBlock), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + seed);
    DataSetBlock block;
    // Filling through memcpy sets every byte, padding included, so byte comparisons of whole
    // blocks see all of it.
    std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}

// The pattern block with the values a loaded block is judged by made sound: who and since
// when, finite values and weights, millisecond remainders below a second.
DataSetBlock SoundPatternBlock(unsigned char seed)
{
    DataSetBlock block = PatternBlock(seed);
    // Started lies before now and Consolidated after Started: seed 6 gives kNow - 1006 and kNow -
    // 506.
    block.Started = static_cast<std::int32_t>(kNow - 1000 - seed);
    block.Consolidated = static_cast<std::int32_t>(kNow - 500 - seed);
    StoreSerialField(block.RobotSerial, "4711-" + std::to_string(seed));
    StoreSerialField(block.CabinetSerial, "00-0A-1B-2C-3D-4E#08070605-04030201");
    block.AT = seed + 0.5;
    for (int i = 0; i < kAxisCount; ++i)
        block.AxisAT[i] = seed * 10.0 + i;
    // The remainders are reduced below 1000, because a millisecond field of 1000 makes a load
    // fail.
    block.System.CTms %= 1000;
    block.System.MTms %= 1000;
    // Each field takes the running value plus 1.25, so all values stay finite and the weights stay
    // positive. With seed 6, MRS_V is 7.25, MRS_T 8.5 and MRA_V -9.75. The sound case in
    // LoadRefusesWhatTheSystemNeverWrites shows that negative MRA_V and MTP values are accepted.
    double value = seed;
    for (AxisRecord& axis : block.Axes) {
        axis.MTms %= 1000;
        axis.MRS_V = value += 1.25;
        axis.MRS_T = value += 1.25;
        axis.MRA_V = -(value += 1.25);
        axis.MRA_T = value += 1.25;
        axis.MTq_V = value += 1.25;
        axis.MTq_T = value += 1.25;
        axis.MTP = -(value += 1.25);
        for (int i = 0; i < 3; ++i)
            axis.MxT[i] = value += 1.25;
        axis.TE = value += 1.25;
        axis.TEOT = value += 1.25;
        axis.FE = value += 1.25;
        axis.RFE = value += 1.25;
        axis.SBD = value += 1.25;
    }
    return block;
}

class DurDataSetTest : public ::testing::Test {
protected:
    void SetUp() override { platform::FixTime(kNow); }
    void TearDown() override
    {
        m_faults.Clear();
        platform::UseSystemTime();
    }

    // All four paths lie in m_dir, so FailingSaveLeavesOldOrNewBlock can count the files a save
    // leaves behind.
    CDurDataSet MakeSet() const
    {
        return CDurDataSet("123456", "00-0A-1B-2C-3D-4E#08070605-04030201", m_dir.File("DURdat.bin"),
                           m_dir.File("DURdat.bak"), m_dir.File("$DURtmp.bin"), m_dir.File("DURrpl.xml"));
    }

    testsupport::TempDir m_dir;
    testsupport::FileFaults m_faults;
};

TEST_F(DurDataSetTest, NewSetIsBegunNowAndOtherwiseZero)
{
    const CDurDataSet set = MakeSet();
    // Value-initialised, so every byte not set below must be zero in the new set too.
    DataSetBlock expected{};
    expected.Started = static_cast<std::int32_t>(kNow);
    std::strcpy(expected.RobotSerial, "123456");
    std::strcpy(expected.CabinetSerial, "00-0A-1B-2C-3D-4E#08070605-04030201");
    EXPECT_EQ(BlockBytes(set.Block), BlockBytes(expected));
    EXPECT_EQ(set.TempPath, m_dir.File("$DURtmp.bin"));
    EXPECT_EQ(set.HistoryPath, m_dir.File("DURrpl.xml"));

    // Without texts or paths, a default set is still begun now but has an empty robot serial and
    // data path.
    const CDurDataSet empty;
    EXPECT_EQ(ByValue(empty.Block.Started), kNow);
    EXPECT_EQ(ByValue(empty.Block.Consolidated), 0);
    EXPECT_EQ(ByValue(empty.Block.RobotSerial[0]), '\0');
    EXPECT_TRUE(empty.DataPath.empty());
}

TEST_F(DurDataSetTest, LongSerialIsStoredCutWhileTheTextKeepsIt)
{
    CDurDataSet set;
    // Both texts exceed the field: the block keeps the first 49 characters plus a terminating zero
    // at index 49, while the text members keep everything.
    const std::string robot(60, 'R');
    const std::string cabinet = std::string(55, 'C') + "#tail";
    set.Init(robot, cabinet, "d", "b", "t", "h");

    EXPECT_EQ(set.RobotSerialText, robot);
    EXPECT_EQ(set.CabinetSerialText, cabinet);
    EXPECT_EQ(SerialFieldText(set.Block.RobotSerial), std::string(49, 'R'));
    EXPECT_EQ(SerialFieldText(set.Block.CabinetSerial), std::string(49, 'C'));
    EXPECT_EQ(ByValue(set.Block.RobotSerial[49]), '\0');
    EXPECT_EQ(ByValue(set.Block.CabinetSerial[49]), '\0');
}

TEST_F(DurDataSetTest, SettersTouchOnlyWhatTheyName)
{
    CDurDataSet set = MakeSet();
    set.Block = PatternBlock(1);
    const std::string before = BlockBytes(set.Block);

    // SetSerials changes only the text members, not the block.
    set.SetSerials("7", "other");
    EXPECT_EQ(set.RobotSerialText, "7");
    EXPECT_EQ(set.CabinetSerialText, "other");
    EXPECT_EQ(BlockBytes(set.Block), before);

    platform::AdvanceTime(10);
    set.MarkStarted();
    platform::AdvanceTime(5);
    set.MarkConsolidated();
    EXPECT_EQ(ByValue(set.Block.Started), kNow + 10);
    EXPECT_EQ(ByValue(set.Block.Consolidated), kNow + 15);
    // From byte 8 on nothing may change, which assumes Started and Consolidated are the block's
    // first eight bytes.
    EXPECT_EQ(BlockBytes(set.Block).substr(8), before.substr(8));

    CDurDataSet other("9", "x", "d2", "b2", "t2", "h2");
    other.Block = PatternBlock(2);
    // Only the block is copied; serial texts and paths stay those of the receiving set.
    set.CopyBlockFrom(other);
    EXPECT_EQ(BlockBytes(set.Block), BlockBytes(other.Block));
    EXPECT_EQ(set.RobotSerialText, "7");
    EXPECT_EQ(set.DataPath, m_dir.File("DURdat.bin"));
}

TEST_F(DurDataSetTest, SaveThenLoadReproducesEveryByte)
{
    CDurDataSet set = MakeSet();
    set.Block = SoundPatternBlock(3);
    // The value is read back through ByValue below.
    set.Block.Axes[0].TE = 40.0; // an unaligned double
    set.Block.SystemTrailerSlot = 0;
    ASSERT_TRUE(set.Save(set.DataPath));
    // The file holds exactly the block's bytes, with nothing before or after them.
    EXPECT_EQ(testsupport::ReadFile(set.DataPath), BlockBytes(set.Block));

    CDurDataSet loaded = MakeSet();
    ASSERT_TRUE(loaded.Load(set.DataPath));
    EXPECT_EQ(BlockBytes(loaded.Block), BlockBytes(set.Block));
    EXPECT_EQ(ByValue(loaded.Block.Axes[0].TE), 40.0);
}

// A longer file left behind by an older writer must not keep its tail: the file is one
// block afterwards.
TEST_F(DurDataSetTest, SaveLeavesExactlyOneBlock)
{
    // The 5000 bytes are longer than one block, so a save that only overwrote its start would
    // leave a tail.
    testsupport::WriteFile(m_dir.File("DURdat.bin"), std::string(5000, 'x'));
    CDurDataSet set = MakeSet();
    ASSERT_TRUE(set.Save(set.DataPath));
    EXPECT_EQ(testsupport::ReadFile(set.DataPath), BlockBytes(set.Block));
}

TEST_F(DurDataSetTest, SaveIntoMissingDirectoryFails)
{
    const CDurDataSet set = MakeSet();
    EXPECT_FALSE(set.Save(m_dir.File("missing/DURdat.bin")));
    // The save must not create the directory it was given.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("missing")));
}

// Neither a missing file nor a partial block may change the set, not even Started.
TEST_F(DurDataSetTest, LoadOfMissingOrShortFileChangesNothing)
{
    const struct {
        const char* name;
        int size; // -1: no file
    } cases[] = {{"missing", -1}, {"empty", 0}, {"header only", 192}, {"one byte short", 1953}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.File(std::string("file-") + c.name);
        if (c.size >= 0)
            testsupport::WriteFile(path, BlockBytes(PatternBlock(4)).substr(0, static_cast<std::size_t>(c.size)));
        CDurDataSet set = MakeSet();
        set.Block = PatternBlock(5);
        // Advancing the clock makes a load that began a new set visible, because its Started would
        // then differ from the pattern's.
        platform::AdvanceTime(100);
        EXPECT_FALSE(set.Load(path));
        EXPECT_EQ(BlockBytes(set.Block), BlockBytes(PatternBlock(5)));
    }
}

// A file the system could not have written never replaces the block: it might otherwise be
// taken for a set and saved over good totals.
TEST_F(DurDataSetTest, LoadRefusesWhatTheSystemNeverWrites)
{
    using Spoil = void (*)(DataSetBlock&);
    const struct {
        const char* name;
        Spoil spoil;
        const char* tail; // appended to the file
    } cases[] = {
        {"sound block", [](DataSetBlock&) {}, ""},
        {"longer than one block", [](DataSetBlock&) {}, "trailing bytes"},
        {"random bytes", [](DataSetBlock& b) { b = PatternBlock(11); }, ""},
        {"control character in the robot serial", [](DataSetBlock& b) { b.RobotSerial[2] = '\x07'; }, ""},
        {"bytes after the cabinet serial's end", [](DataSetBlock& b) { b.CabinetSerial[49] = 'x'; }, ""},
        {"robot serial without its zero", [](DataSetBlock& b) { std::memset(b.RobotSerial, '1', 50); }, ""},
        {"never started", [](DataSetBlock& b) { b.Started = 0; }, ""},
        {"started two years ahead", [](DataSetBlock& b) { b.Started = static_cast<std::int32_t>(kNow + 730 * 86400); }, ""},
        {"consolidated years before it started", [](DataSetBlock& b) { b.Consolidated = b.Started - 730 * 86400; }, ""},
        {"not-a-number mean", [](DataSetBlock& b) { b.Axes[3].MRS_V = std::nan(""); }, ""},
        {"infinite sum", [](DataSetBlock& b) { b.Axes[5].SBD = HUGE_VAL; }, ""},
        {"infinite header value", [](DataSetBlock& b) { b.AxisAT[1] = -HUGE_VAL; }, ""},
        {"negative weight", [](DataSetBlock& b) { b.Axes[0].MTq_T = -1.0; }, ""},
        {"milliseconds of a whole second", [](DataSetBlock& b) { b.System.CTms = 1000; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataSetBlock onDisk = SoundPatternBlock(6);
        c.spoil(onDisk);
        const std::string path = m_dir.File("DURdat.bin");
        testsupport::WriteFile(path, BlockBytes(onDisk) + c.tail);
        CDurDataSet set = MakeSet();
        // Seed 12 differs from the file's seed 6, so a replacement of the block would show.
        set.Block = SoundPatternBlock(12);
        const bool sound = std::string(c.name) == "sound block";
        // A refused file is reported Absent, the same as a missing one, and a trailing byte is
        // enough to refuse it.
        EXPECT_EQ(set.LoadFrom(path), sound ? CDurDataSet::LoadResult::Loaded : CDurDataSet::LoadResult::Absent);
        EXPECT_EQ(BlockBytes(set.Block), BlockBytes(sound ? onDisk : SoundPatternBlock(12)));
    }
}

// A read that fails after the file opened begins a new set from the set's own texts.
TEST_F(DurDataSetTest, FailedReadBeginsNewSet)
{
    const std::string path = m_dir.File("DURdat.bin");
    testsupport::WriteFile(path, BlockBytes(PatternBlock(7)));
    CDurDataSet set = MakeSet();
    set.SetSerials("42", "cab");
    set.Block = PatternBlock(8);
    platform::AdvanceTime(60);

    // Fault 2 fails only the first read, after the open has succeeded.
    m_faults.Inject({2, false}); // 1 is the open, 2 the first read
    EXPECT_FALSE(set.Load(path));

    // The expected set is built at the advanced clock, so its Started matches kNow + 60 as well.
    CDurDataSet expected("42", "cab", "", "", "", "");
    EXPECT_EQ(BlockBytes(set.Block), BlockBytes(expected.Block));
    EXPECT_EQ(ByValue(set.Block.Started), kNow + 60);
    // A failed read keeps the set's paths.
    EXPECT_EQ(set.DataPath, m_dir.File("DURdat.bin"));
}

// Every file operation of a save is made to fail in turn, once and from then on: the file
// must then hold the old block or the new one, never anything else, and a save reported
// successful must have left the new block.
TEST_F(DurDataSetTest, FailingSaveLeavesOldOrNewBlock)
{
    CDurDataSet oldSet = MakeSet();
    oldSet.Block = PatternBlock(9);
    CDurDataSet newSet = MakeSet();
    newSet.Block = PatternBlock(10);
    const std::string oldBytes = BlockBytes(oldSet.Block);
    const std::string newBytes = BlockBytes(newSet.Block);

    // If persistent is false, only operation failAt fails; if true, failAt and every later
    // operation fail.
    for (const bool persistent : {false, true}) {
        const int completedAt = testsupport::ForEachFileFault(50, [&](int failAt) {
            SCOPED_TRACE(testing::Message() << "fail at " << failAt << (persistent ? " and after" : ""));
            // Each round first rewrites the old block without faults, so every attempt starts from
            // the same file.
            EXPECT_TRUE(oldSet.Save(oldSet.DataPath));
            m_faults.Inject({failAt, persistent});
            const bool saved = newSet.Save(newSet.DataPath);
            // If fewer operations were counted than failAt, the fault was never reached and the
            // save ran unharmed.
            const bool completed = m_faults.Counted() < failAt;
            // Faults are cleared before the checks so that reading the file back cannot fail.
            m_faults.Clear();

            const std::string onDisk = testsupport::ReadFile(newSet.DataPath);
            if (completed) {
                EXPECT_TRUE(saved);
                EXPECT_EQ(onDisk, newBytes);
            } else {
                EXPECT_FALSE(saved);
                EXPECT_TRUE(onDisk == oldBytes || onDisk == newBytes);
            }
            // The single entry is the data file: neither the temporary nor the backup file may be
            // left behind, even by a failed save.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                                    std::filesystem::directory_iterator()),
                      1);
            // Tells ForEachFileFault whether this save finished before reaching the fault.
            return completed;
        });
        EXPECT_GT(completedAt, 0);
    }
}

} // namespace
