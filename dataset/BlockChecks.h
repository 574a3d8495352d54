#pragma once
// Judging data before it may count: a polled record before it is merged, and a block read
// from a file before it may replace anything. The controller may send nonsense, and the data
// directory is writable by others; one bad record or file must never poison the totals or
// overwrite good data.

#include "dataset/Records.h"

#include <cstdint>

// Every floating-point value finite and every weight of a mean not negative.
bool IsSoundAxisRecord(const AxisRecord& record);

// A block the system could have written: serial fields of printable characters padded with
// zeros, Started set and not far in the future of now, Consolidated 0 or not far before
// Started nor in the future, every axis sound, the millisecond remainders below one second. Integer counters
// are not judged: they wrap by design.
bool IsPlausibleBlock(const DataSetBlock& block, std::int64_t now);
