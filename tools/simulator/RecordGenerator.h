#pragma once
// The test pattern: deterministic record values for the suites that check how the service
// merges what it is sent. The same seed, generator index and argument always give the same
// record, and consecutive indices differ in every field. Over a few dozen indices the values
// cover millisecond carries, negative torque means, peaks of either sign, zero mean weights,
// and every gear and bearing code (known and unknown). No robot reports such values: a
// record covers up to a minute of running whenever it is asked, and the parts change from
// record to record (the simulated robot of SimulatedRobot.h is the plausible one).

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
