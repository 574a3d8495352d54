/*
 * Stores a note in the leading bytes of the system record's Reserved area, marked by a magic
 * value, and compares the identity of two blocks.
 */
#include "dataset/StoreJournal.h"

#include <cstring>

namespace {

// "VZJ1": marks reserved bytes as a note of this layout.
constexpr std::uint32_t kJournalMagic = 0x314A5A56;
// This is bit 0 of Flags; no other bit is written.
constexpr std::uint32_t kExchangesRecordedFlag = 1;

#pragma pack(push, 1)
struct JournalBytes {
    std::uint32_t Magic;
    std::uint32_t Generation;
    std::uint32_t Flags;
    std::int32_t CarriedStarted;
    std::int32_t CarriedConsolidated;
};
#pragma pack(pop)

static_assert(sizeof(JournalBytes) <= sizeof(SystemRecord::Reserved));

} // namespace

StoreJournal ReadJournal(const DataSetBlock& block)
{
    JournalBytes bytes;
    // Copied out with memcpy because Reserved is unaligned inside the packed block and may hold
    // any bytes.
    std::memcpy(&bytes, block.System.Reserved, sizeof bytes);
    if (bytes.Magic != kJournalMagic)
        return {};
    StoreJournal journal;
    journal.Generation = bytes.Generation;
    journal.ExchangesRecorded = (bytes.Flags & kExchangesRecordedFlag) != 0;
    journal.CarriedStarted = bytes.CarriedStarted;
    journal.CarriedConsolidated = bytes.CarriedConsolidated;
    return journal;
}

void WriteJournal(DataSetBlock& block, const StoreJournal& journal)
{
    // Writes only the 20 note bytes; the rest of Reserved keeps its bytes.
    const JournalBytes bytes{kJournalMagic, journal.Generation,
                             journal.ExchangesRecorded ? kExchangesRecordedFlag : 0u, journal.CarriedStarted,
                             journal.CarriedConsolidated};
    std::memcpy(block.System.Reserved, &bytes, sizeof bytes);
}

bool SameDataSet(const DataSetBlock& a, const DataSetBlock& b)
{
    // Compares all 50 bytes of each serial field, zero tail included; Consolidated and the note
    // play no part.
    return a.Started == b.Started && std::memcmp(a.RobotSerial, b.RobotSerial, kSerialFieldSize) == 0 &&
           std::memcmp(a.CabinetSerial, b.CabinetSerial, kSerialFieldSize) == 0;
}
