/*
 * Packs the store stamp into the start of the system record's Reserved area and reads it back;
 * also compares the identity of two blocks.
 */
#include "dataset/StoreStamp.h"

#include <cstring>

namespace {

// "VZJ1": marks reserved bytes as a stamp of this layout. Files carry it; it never changes.
constexpr std::uint32_t kStampMagic = 0x314A5A56;
// Only this bit of Flags is set or read.
constexpr std::uint32_t kExchangesRecordedFlag = 1;

#pragma pack(push, 1)
struct StampBytes {
    std::uint32_t Magic;
    std::uint32_t Generation;
    std::uint32_t Flags;
    std::int32_t CarriedStarted;
    std::int32_t CarriedConsolidated;
};
#pragma pack(pop)

static_assert(sizeof(StampBytes) <= sizeof(SystemRecord::Reserved));

} // namespace

StoreStamp ReadStoreStamp(const DataSetBlock& block)
{
    StampBytes bytes;
    std::memcpy(&bytes, block.System.Reserved, sizeof bytes);
    // Any magic mismatch yields a default stamp: generation 0, no flag, nothing carried.
    if (bytes.Magic != kStampMagic)
        return {};
    StoreStamp stamp;
    stamp.Generation = bytes.Generation;
    stamp.ExchangesRecorded = (bytes.Flags & kExchangesRecordedFlag) != 0;
    stamp.CarriedStarted = bytes.CarriedStarted;
    stamp.CarriedConsolidated = bytes.CarriedConsolidated;
    return stamp;
}

void WriteStoreStamp(DataSetBlock& block, const StoreStamp& stamp)
{
    // One memcpy of 20 packed bytes writes the stamp; the rest of Reserved is left as it was.
    const StampBytes bytes{kStampMagic, stamp.Generation, stamp.ExchangesRecorded ? kExchangesRecordedFlag : 0u,
                           stamp.CarriedStarted, stamp.CarriedConsolidated};
    std::memcpy(block.System.Reserved, &bytes, sizeof bytes);
}

bool SameDataSet(const DataSetBlock& a, const DataSetBlock& b)
{
    // Identity is Started plus both whole serial fields; Consolidated and the stamp are not
    // compared.
    return a.Started == b.Started && std::memcmp(a.RobotSerial, b.RobotSerial, kSerialFieldSize) == 0 &&
        std::memcmp(a.CabinetSerial, b.CabinetSerial, kSerialFieldSize) == 0;
}
