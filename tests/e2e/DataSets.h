#pragma once
// The data sets and file names the end-to-end suites of both platforms prepare and check.

#include "dataset/Records.h"
#include "tests/support/BlockFiles.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

namespace e2e {

const std::string kDataFile = "DURdat.bin";
const std::string kBackupFile = "DURdat.bak";
const std::string kTemporaryFile = "$DURtmp.bin";
const std::string kExportFile = "DURexp.xml";
const std::string kHistoryFile = "DURrpl.xml";
const std::string kParameterFile = "DURpar.xml";

// The simulator's default identity as the service writes it.
const std::string kRobotText = "4711";
const std::string kCabinetText = "00-30-52-55-44-01#0000A001-12345678";

using testsupport::BlockBytes;
using testsupport::ReadBlock;

// A set committed days ago for the simulator's default robot and cabinet, with totals of
// its own, as data and backup file: the service takes it up and goes on counting.
inline DataSetBlock CommittedSet()
{
    DataSetBlock block{};
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    block.Started = now - 10 * 86400;
    block.Consolidated = now - 5 * 86400;
    StoreSerialField(block.RobotSerial, kRobotText);
    StoreSerialField(block.CabinetSerial, kCabinetText);
    block.System.CT = 123456;
    block.System.MSG_R[3] = 17;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        block.Axes[axis].MT = 1000 * (axis + 1);
        block.Axes[axis].MRS_V = 12.5;
        block.Axes[axis].MRS_T = 400.0;
        block.Axes[axis].MTP = -3.25;
    }
    return block;
}

// The counters that merging touches: the system record up to its identity, and the axes.
inline bool SameTotals(const DataSetBlock& a, const DataSetBlock& b)
{
    return std::memcmp(&a.System, &b.System, offsetof(SystemRecord, RobotSerialNumber)) == 0 &&
           std::memcmp(&a.Axes, &b.Axes, sizeof a.Axes) == 0;
}

} // namespace e2e
