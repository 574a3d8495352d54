#pragma once
// What the storing steps note about a data set inside its own block, so that a commit that
// was cut short by a failed write, a full disk or a crash can be finished later without
// counting anything twice. The note lives in the reserved tail of the merged system record:
// bytes the merge never touches, that the export never writes and that every set begun by
// earlier versions holds as zeros, so the file format stays as it is and older files load
// as sets without a note.

#include "dataset/Records.h"

#include <cstdint>

struct StoreJournal {
    // Counts the stores of this set. Of two copies of the same set on disk, the one with the
    // higher count is the newer; a set of an earlier version counts 0.
    std::uint32_t Generation = 0;
    // The exchanges this set revealed when it came of age are in the history (or could not
    // be recorded there for good): a later attempt to commit it must not record them again.
    bool ExchangesRecorded = false;
    // The earlier set whose totals were carried into this one, by its Started and
    // Consolidated; both 0 when none was.
    std::int32_t CarriedStarted = 0;
    std::int32_t CarriedConsolidated = 0;

    bool HasCarried(const DataSetBlock& earlier) const
    {
        return (CarriedStarted != 0 || CarriedConsolidated != 0) && CarriedStarted == earlier.Started &&
               CarriedConsolidated == earlier.Consolidated;
    }
};

// The note of block; an empty note when the block carries none (a set of an earlier
// version, or reserved bytes that are not a note).
StoreJournal ReadJournal(const DataSetBlock& block);
void WriteJournal(DataSetBlock& block, const StoreJournal& journal);

// Both blocks hold the same data set: begun at the same time for the same robot and cabinet.
bool SameDataSet(const DataSetBlock& a, const DataSetBlock& b);
