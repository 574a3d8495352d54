#pragma once
// The simulated robot: record values a working robot could report. Each record covers the
// simulated time since the record of the same kind before it: the time counters grow by that
// time at most (the cabinet's by all of it, motion by the share the robot and each axis
// move), events, messages and accumulated values at steady rates an hour, and the gear and
// bearing types belong to the robot, by its serial number, so they change only when the robot
// is exchanged. Absolute counters and part values follow the simulated clock.
//
// Like the test pattern, a record is a function of what the ledger keeps of its reply (seed,
// generator index, argument, identity and the simulated time), so it can be regenerated.

#include "tools/simulator/SimulatedRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

// Which values the replies carry.
enum class ValueModel {
    Pattern, // RecordGenerator.h: every case the service must merge, at any speed
    Robot, // this file: a robot that runs with the clock
};

const char* ValueModelName(ValueModel model);
std::optional<ValueModel> ValueModelFromName(const std::string& name);

struct RobotTime {
    std::uint64_t atMs = 0; // the simulated clock at the reply, milliseconds since 1970
    std::uint64_t coveredMs = 0; // simulated time since the previous record of the same argument
};

SystemValues RobotSystemValues(std::uint64_t seed, std::uint64_t index, const Identity& identity,
                               const RobotTime& time);
AxisValues RobotAxisValues(std::uint64_t seed, std::uint64_t index, int axisNumber, const Identity& identity,
                           const RobotTime& time);

// The payload for request argument 0 (system reply, 394 bytes) or 1..6 (axis record, 228).
std::vector<std::uint8_t> RobotRecordBytes(std::uint64_t seed, std::uint64_t index, int argument,
                                           const Identity& identity, const RobotTime& time);

} // namespace simulator
