#pragma once
// Deterministic record values: the same seed, generator index and argument always give the
// same record, and consecutive indices differ in every field. Over a few dozen indices the
// values cover millisecond carries, negative torque means, peaks of either sign, zero mean
// weights, and every gear and bearing code (known and unknown).

#include "tools/simulator/SimulatedRecords.h"

#include <cstdint>
#include <vector>

namespace simulator {

SystemValues GenerateSystemValues(std::uint64_t seed, std::uint64_t index, const Identity& identity);
AxisValues GenerateAxisValues(std::uint64_t seed, std::uint64_t index, int axisNumber);

// The payload for request argument 0 (system reply, 394 bytes) or 1..6 (axis record, 228).
std::vector<std::uint8_t> GenerateRecordBytes(std::uint64_t seed, std::uint64_t index, int argument,
                                              const Identity& identity);

} // namespace simulator
