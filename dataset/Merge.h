#pragma once
// Folding a polled record into the stored totals: absolute counters are copied, counters
// and accumulated values summed, times summed with their milliseconds carried, mean values
// weighted by their weights, and the peak kept by magnitude. Signed counters wrap as
// 32-bit two's complement, as they do on the controller.

#include "dataset/Records.h"

// A time-weighted mean value and its weight.
struct MeanPair {
    double Value;
    double Weight;
};

// The weighted mean of stored and polled pair. With magnitude set, the polled value enters
// as its absolute value. Weights summing to exactly 0 give (0, 0).
MeanPair MergeMeanPair(MeanPair stored, MeanPair polled, bool magnitude);

// Touches only the counters (offsets 0 to 127); the identity fields stay as they are.
void MergeSystem(SystemRecord& stored, const SystemRecord& polled);

void MergeAxis(AxisRecord& stored, const AxisRecord& polled);

// Merges polled into stored only when the polled record is sound and the merged record would
// be too (no value that is not finite, no negative weight); false otherwise, with stored
// untouched, so that one bad reply cannot poison a total for good.
bool MergeSoundAxis(AxisRecord& stored, const AxisRecord& polled);
