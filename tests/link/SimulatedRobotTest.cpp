// The simulated robot: its counters grow with the time a record covers and no faster, its
// parts belong to it, and the program plays it by default, in real time.
#include "tools/simulator/SimulatedRobot.h"
#include "dataset/Records.h"
#include "link/ControllerClient.h"

#ifndef _WIN32
#include "tests/support/ChildProcess.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace simulator;

constexpr std::uint64_t kSomeTime = 1780000000000; // 2026-05-28, in ms since 1970

double Seconds(std::int32_t whole, std::uint32_t milliseconds)
{
    return whole + milliseconds / 1000.0;
}

TEST(SimulatedRobot, TimeCountersGrowByTheTimeCoveredAtMost)
{
    const Identity identity;
    for (const std::uint64_t coveredMs : {0ull, 1ull, 999ull, 2000ull, 10001ull, 3600000ull, 30ull * 86400000}) {
        SCOPED_TRACE(coveredMs);
        const double covered = coveredMs / 1000.0;
        for (std::uint64_t index = 0; index < 20; ++index) {
            const RobotTime time{kSomeTime, coveredMs};
            const SystemValues system = RobotSystemValues(1, index, identity, time);
            // The cabinet runs all the time: its counter is the time covered, to the ms.
            EXPECT_DOUBLE_EQ(Seconds(system.CT, system.CTms), covered);
            EXPECT_LE(Seconds(system.MT, system.MTms), covered);
            EXPECT_LT(system.MTms, 1000u);
            for (int axisNumber = 1; axisNumber <= 6; ++axisNumber) {
                const AxisValues axis = RobotAxisValues(1, index, axisNumber, identity, time);
                EXPECT_LE(Seconds(axis.MT, axis.MTms), covered);
                EXPECT_LT(axis.MTms, 1000u);
                // The means' weights are the time moved.
                EXPECT_NEAR(axis.MRS_T, Seconds(axis.MT, axis.MTms), 0.001);
                EXPECT_GE(axis.SBD, 0.0);
            }
        }
    }
}

// Many short records add up to what one long record of the same span gives: rounding never
// adds or loses counts, however often the robot is asked.
// What the records of a span add up to: the robot's events and messages, and the first
// axis's motion time, SBD and messages.
struct SpanTotals {
    double events = 0, messages = 0, axisMessages = 0, moved = 0, sbd = 0;

    void Add(const Identity& identity, std::uint64_t index, const RobotTime& time)
    {
        const SystemValues system = RobotSystemValues(1, index, identity, time);
        events += system.QS + system.ERS + system.ORS;
        for (const std::int32_t count : system.MSG_R)
            messages += count;
        const AxisValues axis = RobotAxisValues(1, index, 1, identity, time);
        moved += Seconds(axis.MT, axis.MTms);
        sbd += axis.SBD;
        for (const std::int32_t count : axis.MSG_A)
            axisMessages += count;
    }
};

TEST(SimulatedRobot, ShortRecordsAddUpToALongOne)
{
    const Identity identity;
    constexpr std::uint64_t kRecords = 6 * 3600; // six hours in records of a second
    SpanTotals seconds;
    for (std::uint64_t index = 0; index < kRecords; ++index)
        seconds.Add(identity, index, RobotTime{kSomeTime + index * 1000, 1000});
    // The long record's draws differ from one index to the next: average a few of them.
    constexpr int kLongRecords = 8;
    SpanTotals sixHours;
    for (std::uint64_t index = 0; index < kLongRecords; ++index)
        sixHours.Add(identity, index, RobotTime{kSomeTime, kRecords * 1000});
    const auto expectNear = [](const char* what, double shortSum, double longSum, double tolerance) {
        const double longMean = longSum / kLongRecords;
        EXPECT_TRUE(shortSum >= longMean * (1 - tolerance) - 3 && shortSum <= longMean * (1 + tolerance) + 3)
            << what << ": " << shortSum << " vs " << longMean;
    };
    expectNear("motion time", seconds.moved, sixHours.moved, 0.05);
    expectNear("SBD", seconds.sbd, sixHours.sbd, 0.05);
    expectNear("events", seconds.events, sixHours.events, 0.5);
    expectNear("messages", seconds.messages, sixHours.messages, 0.2);
    expectNear("axis messages", seconds.axisMessages, sixHours.axisMessages, 0.3);
}

TEST(SimulatedRobot, PartsBelongToTheRobotAndChangeOnlyWithIt)
{
    const auto parts = [](const Identity& identity, std::uint64_t index, std::uint64_t atMs) {
        std::array<std::pair<std::int32_t, std::int32_t>, 6> types{};
        for (int axisNumber = 1; axisNumber <= 6; ++axisNumber) {
            const AxisValues axis = RobotAxisValues(1, index, axisNumber, identity, {atMs, 2000});
            types[axisNumber - 1] = {axis.GTYPE, axis.BTYPE};
        }
        return types;
    };
    Identity robot;
    const auto first = parts(robot, 0, kSomeTime);
    for (const auto& [gear, bearing] : first) {
        EXPECT_TRUE(gear >= 10 && gear <= 12) << gear; // TEIJIN, ZF94, ZF98
        EXPECT_TRUE(bearing == 10 || bearing == 11) << bearing;
    }
    for (std::uint64_t index = 1; index < 200; ++index)
        EXPECT_EQ(parts(robot, index, kSomeTime + index * 86400000), first) << "record " << index;

    // Another robot (another serial) has parts of its own: some of the next few differ.
    bool otherParts = false;
    for (std::int32_t serial = 4712; serial < 4720 && !otherParts; ++serial) {
        Identity other = robot;
        other.robotSerialNumber = serial;
        otherParts = parts(other, 0, kSomeTime) != first;
    }
    EXPECT_TRUE(otherParts);
}

#ifndef _WIN32
using Clock = std::chrono::steady_clock;

struct Poll {
    SystemRecord system{};
    std::array<AxisRecord, 6> axes{};
};

bool PollOnce(CControllerClient& client, Poll& poll)
{
    unsigned char reply[CONTROLLER_SYSTEM_REPLY_SIZE];
    if (!client.GetSystemRecord(reply) || !client.Acknowledge(true))
        return false;
    std::memcpy(&poll.system, reply, sizeof poll.system);
    for (int axis = 0; axis < 6; ++axis) {
        if (!client.GetAxisRecord(axis, reply) || !client.Acknowledge(true))
            return false;
        std::memcpy(&poll.axes[axis], reply, sizeof(AxisRecord));
    }
    return true;
}

// The program as an administrator starts it, with no option at all, polled once a second
// for 20 s: every counter grows within the time that passed, the cabinet's time counter by
// that time, and no axis changes its parts.
TEST(SimulatorProgram, ByDefaultTheRobotRunsWithTheClock)
{
    const Clock::time_point begin = Clock::now();
    testsupport::ChildOptions options;
    options.pipeOutput = true;
    testsupport::ChildProcess program(VZ_SIMULATOR_PROGRAM, options);
    const auto line = program.ReadLine(std::chrono::seconds(20));
    const std::string prefix = "listening 127.0.0.1:";
    ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << line.value_or("(nothing)");
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    ASSERT_EQ(client.Connect("127.0.0.1", std::stoi(line->substr(prefix.size()))), 1);

    std::vector<Poll> polls;
    std::vector<Clock::time_point> polledAt;
    while (Clock::now() - begin < std::chrono::seconds(20)) {
        Poll poll;
        ASSERT_TRUE(PollOnce(client, poll)) << "poll " << polls.size();
        polls.push_back(poll);
        polledAt.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    client.Disconnect();
    client.Cleanup();
    program.Kill();

    const double sinceStart = std::chrono::duration<double>(polledAt.back() - begin).count();
    const double firstToLast = std::chrono::duration<double>(polledAt.back() - polledAt.front()).count();
    const double margin = 0.02 * sinceStart + 0.05;
    double ct = 0, ctAfterFirst = 0, mt = 0;
    std::array<double, 6> axisMt{};
    long long mostEvents = 0;
    for (std::size_t i = 0; i < polls.size(); ++i) {
        const SystemRecord& s = polls[i].system;
        ct += Seconds(s.CT, s.CTms);
        ctAfterFirst += i > 0 ? Seconds(s.CT, s.CTms) : 0;
        mt += Seconds(s.MT, s.MTms);
        for (int axis = 0; axis < 6; ++axis) {
            const AxisRecord& a = polls[i].axes[axis];
            axisMt[axis] += Seconds(a.MT, a.MTms);
            EXPECT_EQ(a.GTYPE, polls[0].axes[axis].GTYPE) << "axis " << axis + 1 << ", poll " << i;
            EXPECT_EQ(a.BTYPE, polls[0].axes[axis].BTYPE) << "axis " << axis + 1 << ", poll " << i;
        }
    }
    EXPECT_LE(ct, sinceStart + margin);
    EXPECT_GE(ctAfterFirst, firstToLast - margin) << "the cabinet's time counter lags the clock";
    EXPECT_LE(mt, ct);
    EXPECT_GT(mt, 0.0);
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_LE(axisMt[axis], sinceStart + margin) << "axis " << axis + 1;
        EXPECT_GT(axisMt[axis], 0.0) << "axis " << axis + 1;
    }

    // The totals of events and messages, and the absolute counters' growth, stay within one
    // a second: a busy robot's rates, far below what the test pattern sends.
    const auto totalOf = [&](auto field) {
        long long total = 0;
        for (const Poll& poll : polls)
            total += field(poll);
        return total;
    };
    for (int message = 0; message < 20; ++message)
        mostEvents = std::max(mostEvents, totalOf([&](const Poll& p) { return p.system.MSG_R[message]; }));
    mostEvents = std::max(
        {mostEvents, totalOf([](const Poll& p) { return p.system.ES; }),
         totalOf([](const Poll& p) { return p.system.QS; }), totalOf([](const Poll& p) { return p.system.ERS; }),
         totalOf([](const Poll& p) { return p.system.ORS; }), totalOf([](const Poll& p) { return p.system.SCB; }),
         totalOf([](const Poll& p) { return p.system.TES2QS; })});
    for (int axis = 0; axis < 6; ++axis) {
        mostEvents = std::max(mostEvents, totalOf([&](const Poll& p) { return p.axes[axis].AR; }));
        for (int message = 0; message < 20; ++message)
            mostEvents = std::max(mostEvents, totalOf([&](const Poll& p) { return p.axes[axis].MSG_A[message]; }));
    }
    EXPECT_LE(static_cast<double>(mostEvents), sinceStart);
    const Poll& first = polls.front();
    const Poll& last = polls.back();
    EXPECT_LE(last.system.PWUOT - first.system.PWUOT, sinceStart);
    EXPECT_LE(last.system.PWUDCOT - first.system.PWUDCOT, sinceStart);
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_LE(last.axes[axis].SRVOT - first.axes[axis].SRVOT, sinceStart) << "axis " << axis + 1;
        EXPECT_LE(last.axes[axis].SRVCT - first.axes[axis].SRVCT, sinceStart) << "axis " << axis + 1;
    }
    std::printf("[ figures  ] simulator with its defaults, %zu polls over %.1f s: cabinet time counter %.2f s, "
                "motion %.2f s, axis 1 %.2f s\n",
                polls.size(), sinceStart, ct, mt, axisMt[0]);
}
#endif

} // namespace
