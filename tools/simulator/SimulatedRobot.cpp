#include "tools/simulator/SimulatedRobot.h"

#include "tools/simulator/Mixer.h"

#include <algorithm>
#include <cmath>

namespace simulator {
namespace {

constexpr double kHour = 3600.0;
// The simulated robot was installed on 2020-01-01 00:00 UTC; its absolute counters count
// from then.
constexpr double kInstalled = 1577836800.0;
// A record covers at most this much, so that every counter fits its 32 bits.
constexpr double kLongestCovered = 10.0 * 365 * 24 * kHour;

constexpr std::int32_t kKnownGears[] = {10, 11, 12}; // TEIJIN, ZF94, ZF98
constexpr std::int32_t kKnownBearings[] = {10, 11}; // ball roll, cross roll
constexpr int kMessages = 20;

// The draws that make one robot what it is: fixed by seed, serial number and what they are
// for, whatever the record.
Mixer ProfileOf(std::uint64_t seed, const Identity& identity, int what)
{
    return Mixer(seed, static_cast<std::uint32_t>(identity.robotSerialNumber), 1000 + what);
}

double CoveredSeconds(const RobotTime& time)
{
    return std::min(static_cast<double>(time.coveredMs) / 1000.0, kLongestCovered);
}

double SecondsInService(const RobotTime& time)
{
    return std::max(0.0, static_cast<double>(time.atMs) / 1000.0 - kInstalled);
}

void SplitMilliseconds(std::uint64_t total, std::int32_t& whole, std::uint32_t& milliseconds)
{
    whole = static_cast<std::int32_t>(total / 1000);
    milliseconds = static_cast<std::uint32_t>(total % 1000);
}

// Whole seconds and the milliseconds beyond them, rounded down, so that the records of a
// span never add up to more than the span.
void SplitSeconds(double seconds, std::int32_t& whole, std::uint32_t& milliseconds)
{
    SplitMilliseconds(static_cast<std::uint64_t>(std::max(0.0, seconds) * 1000.0), whole, milliseconds);
}

// The span the record covers, to the millisecond: counted in whole milliseconds, as a
// product of seconds may come out a millisecond short where the arithmetic is extended
// (the 32-bit build's x87).
std::uint64_t CoveredMilliseconds(const RobotTime& time)
{
    return std::min(time.coveredMs, static_cast<std::uint64_t>(kLongestCovered) * 1000);
}

// Events at `perHour` over `hours`: the whole part always, the fraction by a draw, so that
// the long-run count matches the rate however short the records are.
std::int32_t Events(double perHour, double hours, Mixer& draw)
{
    return static_cast<std::int32_t>(std::floor(perHour * hours + draw.Unit()));
}

// A few messages come often, most seldom.
double MessageRate(Mixer& profile, int hotOutOfTwenty, double hotLow, double hotHigh, double low, double high)
{
    return profile.Below(kMessages) < hotOutOfTwenty ? profile.Between(hotLow, hotHigh)
                                                     : profile.Between(low, high);
}

// The share of the time the robot moves, the same for one robot.
double RobotDuty(std::uint64_t seed, const Identity& identity)
{
    Mixer profile = ProfileOf(seed, identity, 0);
    return profile.Between(0.55, 0.8);
}

struct AxisProfile {
    double share; // of the robot's motion time that this axis moves
    double speed, acceleration, torque, peak;
    double mxtPerHour[3]; // per hour of motion
    double sbdPerHour; // per hour of motion
    double arPerHour;
    double messagesPerHour[kMessages];
    std::int32_t gear, bearing;
    double gearValue, gearCreepPerYear, bearingValue, bearingCreepPerYear;
};

AxisProfile AxisProfileOf(std::uint64_t seed, const Identity& identity, int axisNumber)
{
    Mixer profile = ProfileOf(seed, identity, axisNumber);
    AxisProfile axis{};
    axis.share = profile.Between(0.45, 0.95);
    axis.speed = profile.Between(15.0, 90.0);
    axis.acceleration = profile.Between(5.0, 40.0);
    axis.torque = profile.Between(10.0, 120.0);
    axis.peak = axis.torque * profile.Between(1.6, 2.6);
    // Three accumulated values of an axis that grow at rates of their own.
    const double mxtLevel = profile.Between(0.5, 3.0);
    constexpr double kMxtShares[] = {1.0, 0.55, 0.25};
    for (std::size_t i = 0; i < 3; ++i)
        axis.mxtPerHour[i] = mxtLevel * kMxtShares[i] * profile.Between(0.8, 1.2);
    axis.sbdPerHour = profile.Between(0.05, 1.5);
    axis.arPerHour = profile.Between(0.01, 0.3);
    for (double& rate : axis.messagesPerHour)
        rate = MessageRate(profile, 2, 4.0, 30.0, 0.01, 0.8);
    axis.gear = kKnownGears[profile.Below(3)];
    axis.bearing = kKnownBearings[profile.Below(2)];
    axis.gearValue = profile.Between(20.0, 60.0);
    axis.gearCreepPerYear = profile.Between(0.5, 4.0);
    axis.bearingValue = profile.Between(0.5, 3.0);
    axis.bearingCreepPerYear = profile.Between(0.05, 0.4);
    return axis;
}

// A value that wanders a little from poll to poll around its level.
double Around(double level, Mixer& draw)
{
    return level * draw.Between(0.9, 1.1);
}

} // namespace

const char* ValueModelName(ValueModel model)
{
    return model == ValueModel::Robot ? "robot" : "pattern";
}

std::optional<ValueModel> ValueModelFromName(const std::string& name)
{
    if (name == "robot")
        return ValueModel::Robot;
    if (name == "pattern")
        return ValueModel::Pattern;
    return std::nullopt;
}

SystemValues RobotSystemValues(std::uint64_t seed, std::uint64_t index, const Identity& identity,
                               const RobotTime& time)
{
    Mixer draw(seed, index, 0);
    Mixer profile = ProfileOf(seed, identity, 7);
    const double covered = CoveredSeconds(time);
    const double hours = covered / kHour;
    const double inService = SecondsInService(time);
    SystemValues v;
    v.PWUDCOT = 800 + static_cast<std::int32_t>(inService / (3 * 24 * kHour)); // a power-up every three days
    v.PWUOT = static_cast<std::int32_t>(inService / kHour); // hours powered
    SplitMilliseconds(CoveredMilliseconds(time), v.CT, v.CTms); // the cabinet is on all the time
    SplitSeconds(covered * std::min(1.0, Around(RobotDuty(seed, identity), draw)), v.MT, v.MTms);
    v.ES = Events(profile.Between(0.002, 0.02), hours, draw);
    v.QS = Events(profile.Between(0.05, 0.4), hours, draw);
    v.ERS = Events(profile.Between(0.01, 0.1), hours, draw);
    v.ORS = Events(profile.Between(0.01, 0.1), hours, draw);
    v.SCB = Events(profile.Between(0.005, 0.05), hours, draw);
    v.TES2QS = Events(profile.Between(0.001, 0.01), hours, draw);
    for (auto& counter : v.MSG_R)
        counter = Events(MessageRate(profile, 3, 20.0, 90.0, 0.05, 2.0), hours, draw);
    v.identity = identity;
    v.trailer = static_cast<std::uint16_t>(0xA500 + (index & 0xFF));
    return v;
}

AxisValues RobotAxisValues(std::uint64_t seed, std::uint64_t index, int axisNumber, const Identity& identity,
                           const RobotTime& time)
{
    Mixer draw(seed, index, axisNumber);
    const AxisProfile axis = AxisProfileOf(seed, identity, axisNumber);
    const double covered = CoveredSeconds(time);
    const double hours = covered / kHour;
    const double inService = SecondsInService(time);
    const double years = inService / (365.25 * 24 * kHour);
    const double moving = covered * std::min(1.0, Around(RobotDuty(seed, identity) * axis.share, draw));
    const double movingHours = moving / kHour;
    AxisValues v;
    v.SRVOT = static_cast<std::int32_t>(inService * axis.share / kHour); // hours under servo control
    v.SRVCT = static_cast<std::int32_t>(inService / (8 * kHour)); // one servo start a shift
    SplitSeconds(moving, v.MT, v.MTms);
    // The means are weighted by the time moved.
    v.MRS_V = Around(axis.speed, draw);
    v.MRS_T = moving;
    v.MRA_V = Around(axis.acceleration, draw);
    v.MRA_T = moving;
    v.MTq_V = (draw.Below(4) == 0 ? -1.0 : 1.0) * Around(axis.torque, draw);
    v.MTq_T = moving;
    v.MTP = (draw.Below(2) == 0 ? -1.0 : 1.0) * Around(axis.peak, draw);
    for (std::size_t i = 0; i < v.MxT.size(); ++i)
        v.MxT[i] = axis.mxtPerHour[i] * movingHours;
    v.GTYPE = axis.gear;
    v.TE = axis.gearValue + axis.gearCreepPerYear * years;
    v.TEOT = axis.gearValue * 0.8 + axis.gearCreepPerYear * years;
    v.BTYPE = axis.bearing;
    v.FE = axis.bearingValue + axis.bearingCreepPerYear * years;
    v.RFE = axis.bearingValue * 0.6 + axis.bearingCreepPerYear * years;
    v.SBD = axis.sbdPerHour * movingHours;
    v.AR = Events(axis.arPerHour, hours, draw);
    for (std::size_t i = 0; i < v.MSG_A.size(); ++i)
        v.MSG_A[i] = Events(axis.messagesPerHour[i], hours, draw);
    return v;
}

std::vector<std::uint8_t> RobotRecordBytes(std::uint64_t seed, std::uint64_t index, int argument,
                                           const Identity& identity, const RobotTime& time)
{
    if (argument == 0)
        return EncodeSystemReply(RobotSystemValues(seed, index, identity, time));
    return EncodeAxisRecord(RobotAxisValues(seed, index, argument, identity, time));
}

} // namespace simulator
