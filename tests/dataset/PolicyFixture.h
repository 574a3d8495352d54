#pragma once
// Shared ground for the update-policy tests: a data directory of their own, a fixed clock,
// blocks told apart by their counters, a poll cycle run in the main cycle's order, and the
// exchange entries read back from the history file.

#include "dataset/DurDataSet.h"
#include "dataset/Merge.h"
#include "platform/testing/ClockControl.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/support/BlockFiles.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"
#include "outputs/HistoryWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace policytest {

constexpr std::int64_t kT0 = 1136073600;
constexpr std::int64_t kProbation = 172800;
constexpr std::int64_t kDay = 86400;

const std::string kRobotA = "123456";
const std::string kRobotB = "654321";
const std::string kCabinetA = "00-0A-1B-2C-3D-4E#08070605-04030201";
const std::string kCabinetB = "00-0A-1B-2C-3D-4F#08070605-04030299";

const std::string kEmptyHistory = "<DURrpl>\r\n<Robot>\r\n</Robot>\r\n<Cabinet>\r\n</Cabinet>\r\n</DURrpl>\r\n";

// The block's bytes without the note its stores keep in the reserved bytes (generation,
// what was recorded and carried), which the policy tests compare apart from the data.
inline std::string Bytes(DataSetBlock block)
{
    std::fill(std::begin(block.System.Reserved), std::end(block.System.Reserved), std::uint8_t{0});
    return testsupport::BlockBytes(block);
}

// The file's block as Bytes gives it; empty when the file holds no block.
inline std::string StoredBytes(const std::string& path)
{
    const std::optional<DataSetBlock> block = testsupport::ReadBlock(path);
    return block ? Bytes(*block) : std::string();
}

// A block of the given owner whose counters all carry the marker, so that sums and copies
// can be told apart.
inline DataSetBlock MarkedBlock(const std::string& robot, const std::string& cabinet, std::int64_t started,
                                std::int64_t consolidated, std::int32_t marker)
{
    DataSetBlock block{};
    block.Started = static_cast<std::int32_t>(started);
    block.Consolidated = static_cast<std::int32_t>(consolidated);
    StoreSerialField(block.RobotSerial, robot);
    StoreSerialField(block.CabinetSerial, cabinet);
    block.System.ES = marker;
    block.System.CT = marker;
    block.System.MSG_R[19] = marker;
    for (AxisRecord& axis : block.Axes) {
        axis.AR = marker;
        axis.SBD = marker;
    }
    return block;
}

// The counter every marked block and every polled record adds to.
inline std::int32_t Total(const DataSetBlock& block) { return block.System.ES; }

inline SystemRecord PolledSystem(std::int32_t count)
{
    SystemRecord record{};
    record.ES = count;
    record.CT = count;
    return record;
}

inline AxisRecord PolledAxis(std::int32_t count)
{
    AxisRecord record{};
    record.AR = count;
    return record;
}

// One complete poll cycle, with the data-set steps in the main cycle's order (the export
// between store and reconcile is not this module's).
inline void RunCycle(CDurDataSet& set, const std::string& robot, const std::string& cabinet, std::int32_t count)
{
    if (set.Block.Started == 0)
        set.MarkStarted();
    set.SetSerials(robot, cabinet);
    set.CheckIdentity("Robot");
    set.CheckIdentity("Cabinet");
    MergeSystem(set.Block.System, PolledSystem(count));
    for (AxisRecord& axis : set.Block.Axes)
        MergeAxis(axis, PolledAxis(count));
    set.StoreAndCommit();
    set.Reconcile();
}

class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::FixTime(kT0);
        testsupport::WriteFile(History(), kEmptyHistory);
    }
    void TearDown() override
    {
        m_faults.Clear();
        platform::UseSystemTime();
    }

    std::string DataFile() const { return m_dir.File("DURdat.bin"); }
    std::string BackupFile() const { return m_dir.File("DURdat.bak"); }
    std::string TempFile() const { return m_dir.File("$DURtmp.bin"); }
    std::string History() const { return m_dir.File("DURrpl.xml"); }

    CDurDataSet MakeSet(const std::string& robot, const std::string& cabinet) const
    {
        CDurDataSet set(robot, cabinet, DataFile(), BackupFile(), TempFile(), History());
        set.SetExchangeHistory(&m_history);
        return set;
    }

    // The main window's set at start: begun with empty texts, then told who is connected.
    CDurDataSet StartSet(const std::string& robot, const std::string& cabinet) const
    {
        CDurDataSet set;
        set.Init("", "", DataFile(), BackupFile(), TempFile(), History());
        set.SetExchangeHistory(&m_history);
        set.SetSerials(robot, cabinet);
        return set;
    }

    static void Put(const std::string& path, const DataSetBlock& block) { testsupport::WriteFile(path, Bytes(block)); }

    static std::optional<DataSetBlock> Stored(const std::string& path) { return testsupport::ReadBlock(path); }

    // "XCHG-<component>=<serial>" for each entry, in file order.
    std::vector<std::string> Entries() const
    {
        const std::string text = testsupport::ReadFile(History());
        static const std::string kDurId = " DURid=\"";
        static const std::string kSerial = " SerialNo=\"";
        std::vector<std::string> found;
        for (std::size_t at = text.find("<XCHG-"); at != std::string::npos; at = text.find("<XCHG-", at + 1)) {
            const std::size_t end = text.find("\"/>", at);
            const std::size_t nameEnd = text.find(kDurId, at);
            const std::size_t serial = text.rfind(kSerial, end);
            if (end == std::string::npos || nameEnd > end || serial == std::string::npos || serial < nameEnd)
                continue;
            const std::size_t serialBegin = serial + kSerial.size();
            found.push_back(text.substr(at + 1, nameEnd - at - 1) + "=" + text.substr(serialBegin, end - serialBegin));
        }
        return found;
    }

    testsupport::TempDir m_dir;
    testsupport::FileFaults m_faults;
    // Stateless: the sets of a const fixture record through it.
    mutable HistoryWriter m_history;
};

} // namespace policytest
