#pragma once
// The stamp the storing steps put on a data set inside its own block: which store of the
// set this copy is and how far its commit has come, so that a commit that was cut short by a
// failed write, a full disk or a crash can be finished later without counting anything
// twice. It keeps no record of earlier stores: each store overwrites it. The stamp lives in
// the reserved tail of the merged system record: bytes the merge never touches, that the
// export never writes and that every set begun by earlier versions holds as zeros, so the
// file format stays as it is and older files load as sets without a stamp.

#include "dataset/Records.h"

#include <cstdint>

struct StoreStamp {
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

// The stamp of block; an empty stamp when the block carries none (a set of an earlier
// version, or reserved bytes that are not a stamp).
StoreStamp ReadStoreStamp(const DataSetBlock& block);
void WriteStoreStamp(DataSetBlock& block, const StoreStamp& stamp);

// Both blocks hold the same data set: begun at the same time for the same robot and cabinet.
bool SameDataSet(const DataSetBlock& a, const DataSetBlock& b);
