/*
 * Tests CControllerClient against a ControllerSimulator on loopback. Each test makes client calls
 * and then checks the simulator's Ledger of connections, requests, replies and ACK/NAK answers
 * against what the client returned. The fixture starts the simulator before connecting, because
 * Connect needs its port. The client's answers reach the simulator on their own time, so checks
 * first wait on the ledger. One parameterised suite injects faults that must be refused with a NAK
 * while the connection stays; another injects faults that must drop it, after which a reconnect
 * starts a fresh stream.
 */
#include "tests/e2e/Ledger.h"
#include "link/ControllerClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tools/simulator/ControllerSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using simulator::FaultKind;
using simulator::FaultSpec;
using simulator::Ledger;

// Upper bound for every wait on a ledger condition or on client state; a condition still false
// after it fails the test.
constexpr int kLedgerWaitMs = 5000;

// Only the kind is set; splitPoints, cutAt and delayMs keep their defaults unless the caller sets
// them after this returns.
FaultSpec Fault(FaultKind kind)
{
    FaultSpec spec;
    spec.kind = kind;
    return spec;
}

// SetUp starts the simulator, then the client, then connects to the simulator's port; TearDown
// undoes these steps in reverse, so each test begins on connection 1 with sequence 0.
class ClientAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(client.Startup());
        ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
    }
    void TearDown() override
    {
        client.Disconnect();
        client.Cleanup();
        sim.Stop();
    }

    std::vector<std::uint8_t> SystemRecord(bool& received)
    {
        // The buffer is prefilled with 0xEE so a test can see whether a failed call wrote anything
        // into it.
        std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE, 0xEE);
        received = client.GetSystemRecord(record.data());
        return record;
    }

    // Waits until the simulator has seen `count` ACK/NAK frames.
    Ledger LedgerWithAnswers(std::size_t count)
    {
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; on timeout the ledger is still returned and later checks report what is missing.
        EXPECT_TRUE(sim.WaitUntil([count](const Ledger& l) { return l.answers.size() >= count; }, kLedgerWaitMs));
        return sim.GetLedger();
    }

    // A full good exchange: the record is the one the simulator generated and the ACK
    // reaches exactly that reply.
    void ExpectGoodSystemExchange()
    {
        bool received = false;
        const auto record = SystemRecord(received);
        ASSERT_TRUE(received);
        // The answer count is taken before the ACK goes out, so the wait below looks for exactly
        // this ACK and not one from an earlier exchange.
        const std::size_t answers = sim.GetLedger().answers.size();
        ASSERT_TRUE(client.Acknowledge(true));
        const Ledger ledger = LedgerWithAnswers(answers + 1);
        // No other request was made since SystemRecord, so the newest reply is the one this record
        // came from.
        const auto& reply = ledger.replies.back();
        EXPECT_EQ(record, sim.RecordBytes(reply));
        EXPECT_TRUE(ledger.answers.back().positive);
        EXPECT_EQ(ledger.answers.back().argument, reply.sequence);
        EXPECT_EQ(reply.acks, 1);
    }

    void ExpectReconnectsOnFreshStream()
    {
        // Precondition: the injected fault must already have made the client drop its connection,
        // and connections == 2 assumes SetUp's connection was the only earlier one.
        EXPECT_FALSE(client.IsConnected());
        ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
        ASSERT_TRUE(sim.WaitUntil([](const Ledger& l) { return l.connections == 2; }, kLedgerWaitMs));
        ExpectGoodSystemExchange();
    }

    simulator::ControllerSimulator sim;
    CControllerClient client;
};

// Argument 0 requests the system record and arguments 1 to 6 request axes 0 to 5. For i = 6, the
// request carries sequence 12 and its ACK carries 13.
TEST_F(ClientAgainstSimulator, PollOfSevenRecordsIsAcknowledgedReplyByReply)
{
    std::vector<std::vector<std::uint8_t>> records;
    bool received = false;
    records.push_back(SystemRecord(received));
    ASSERT_TRUE(received);
    ASSERT_TRUE(client.Acknowledge(true));
    for (int axis = 0; axis < 6; ++axis) {
        std::vector<std::uint8_t> record(CONTROLLER_AXIS_REPLY_SIZE, 0xEE);
        ASSERT_TRUE(client.GetAxisRecord(axis, record.data())) << "axis " << axis;
        ASSERT_TRUE(client.Acknowledge(true));
        records.push_back(record);
    }

    // Waits for all seven answers, since the last ACK may still be in flight when the loop ends.
    const Ledger ledger = LedgerWithAnswers(7);
    ASSERT_EQ(ledger.requests.size(), 7u);
    ASSERT_EQ(ledger.replies.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Requests and ACKs share one counter that starts at 0.
        EXPECT_EQ(ledger.requests[i].sequence, 2 * i);
        EXPECT_EQ(ledger.requests[i].argument, i);
        EXPECT_EQ(ledger.answers[i].sequence, 2 * i + 1);
        EXPECT_TRUE(ledger.answers[i].positive);
        EXPECT_EQ(ledger.answers[i].argument, ledger.replies[i].sequence);
        EXPECT_EQ(ledger.replies[i].acks, 1);
        EXPECT_EQ(ledger.replies[i].naks, 0);
        EXPECT_EQ(records[i], sim.RecordBytes(ledger.replies[i]));
    }
}

TEST_F(ClientAgainstSimulator, SystemReplySplitAtAnyPointIsReadWhole)
{
    // Every single split point from 1 to frameSize - 1 is one case, and one further case splits at
    // every byte, so the reply arrives as one-byte writes.
    const std::size_t frameSize = FRAME_HEADER_SIZE + CONTROLLER_SYSTEM_REPLY_SIZE;
    std::vector<std::vector<std::size_t>> splits;
    for (std::size_t point = 1; point < frameSize; ++point)
        splits.push_back({point});
    std::vector<std::size_t> everyByte;
    for (std::size_t point = 1; point < frameSize; ++point)
        everyByte.push_back(point);
    splits.push_back(everyByte);

    for (const auto& points : splits) {
        SCOPED_TRACE(::testing::Message() << "first split at " << points.front() << " of " << points.size());
        FaultSpec split = Fault(FaultKind::SplitWrites);
        split.splitPoints = points;
        sim.InjectFault(split);
        ExpectGoodSystemExchange();
        // Stops at the first failing split so one fault does not repeat its failures for every
        // later split point.
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

TEST_F(ClientAgainstSimulator, LateReplyIsRefusedAndTheNextRequestIsAnsweredByItsOwnReply)
{
    FaultSpec late = Fault(FaultKind::LateReply);
    late.delayMs = 2500; // well past the wait, even on a loaded machine
    sim.InjectFault(late);
    // The flag starts true, so the check below proves the call itself reported failure.
    bool received = true;
    SystemRecord(received);
    EXPECT_FALSE(received);
    // No reply was held yet, so the NAK names sequence 0.
    Ledger ledger = LedgerWithAnswers(1);
    EXPECT_FALSE(ledger.answers[0].positive);
    EXPECT_EQ(ledger.answers[0].argument, 0);
    EXPECT_TRUE(client.IsConnected());

    // Sent is not yet received: a late reply that the receiver reads only after the next
    // request went out answers that request (replies carry no request number). The receiver
    // must have read and dropped it first.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return client.UnaskedFrames() == 1; }, std::chrono::milliseconds(kLedgerWaitMs)));
    ExpectGoodSystemExchange();
    // Still 1: the good exchange added no unasked frame, so the second reply was taken as the
    // answer to its own request.
    EXPECT_EQ(client.UnaskedFrames(), 1u);
    ledger = sim.GetLedger();
    // The late reply was never acknowledged; only the second reply got the ACK.
    EXPECT_EQ(ledger.replies[0].acks, 0);
    EXPECT_EQ(ledger.replies[1].acks, 1);
}

struct RefusedReplyCase {
    const char* name;
    FaultKind fault;
    int axisIndex; // -1: system record
    bool receiverNaks; // the receiver refuses the frame itself, with the frame's own sequence
};

// gtest uses this overload to print a parameter by its case name instead of as raw bytes.
void PrintTo(const RefusedReplyCase& c, std::ostream* out) { *out << c.name; }

class RefusedReply : public ClientAgainstSimulator, public ::testing::WithParamInterface<RefusedReplyCase> {};

TEST_P(RefusedReply, RequestFailsWithNakAndTheConnectionStays)
{
    const RefusedReplyCase& c = GetParam();
    ExpectGoodSystemExchange(); // an earlier record in the buffers must not come back
    sim.InjectFault(Fault(c.fault));
    // The 0xEE fill is checked after the call, proving that a refused reply copies nothing into
    // the caller's buffer.
    std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE, 0xEE);
    const bool received =
        c.axisIndex < 0 ? client.GetSystemRecord(record.data()) : client.GetAxisRecord(c.axisIndex, record.data());
    EXPECT_FALSE(received);
    EXPECT_EQ(record, std::vector<std::uint8_t>(CONTROLLER_SYSTEM_REPLY_SIZE, 0xEE));

    // The good exchange's ACK is answer 1 and the failed request's NAK is answer 2. When the
    // receiver also refuses the frame itself, that NAK makes a third.
    const Ledger ledger = LedgerWithAnswers(c.receiverNaks ? 3 : 2);
    const auto& faulty = ledger.replies.back();
    EXPECT_GE(faulty.naks, 1);
    EXPECT_EQ(faulty.acks, 0);
    // Starts at 1 to skip the ACK of the good exchange before the fault.
    for (std::size_t i = 1; i < ledger.answers.size(); ++i)
        EXPECT_FALSE(ledger.answers[i].positive);
    EXPECT_TRUE(client.IsConnected());
    ExpectGoodSystemExchange();
}

// WrongArgument is refused only when matched against the request; the other three cases are also
// refused by the receiver on the frame itself. Axis and system requests are both covered.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedReply,
    ::testing::Values(RefusedReplyCase{"WrongArgument", FaultKind::WrongArgument, 2, false},
                      RefusedReplyCase{"Argument7", FaultKind::Argument7, 0, true},
                      RefusedReplyCase{"ShortSystemPayload", FaultKind::ShortPayload, -1, true},
                      RefusedReplyCase{"ShortAxisPayload", FaultKind::ShortPayload, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenStreamCase {
    const char* name;
    FaultKind fault;
    // Byte position at which CloseMidFrame or ResetMidFrame cuts the reply; the case names put 7
    // inside the header and 100 inside the payload, and the other fault kinds use 0.
    std::size_t cutAt;
};

void PrintTo(const BrokenStreamCase& c, std::ostream* out) { *out << c.name; }

class BrokenStream : public ClientAgainstSimulator, public ::testing::WithParamInterface<BrokenStreamCase> {};

TEST_P(BrokenStream, ConnectionIsDroppedAndTheNextConnectStartsClean)
{
    FaultSpec fault = Fault(GetParam().fault);
    fault.cutAt = GetParam().cutAt;
    sim.InjectFault(fault);
    bool received = true;
    SystemRecord(received);
    EXPECT_FALSE(received);
    ExpectReconnectsOnFreshStream();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStream,
    ::testing::Values(BrokenStreamCase{"WrongMagic", FaultKind::WrongMagic, 0},
                      BrokenStreamCase{"WrongType", FaultKind::WrongType, 0},
                      BrokenStreamCase{"LengthAboveBuffer", FaultKind::TooLong, 0},
                      BrokenStreamCase{"CloseInHeader", FaultKind::CloseMidFrame, 7},
                      BrokenStreamCase{"CloseInPayload", FaultKind::CloseMidFrame, 100},
                      BrokenStreamCase{"CloseBeforeReply", FaultKind::CloseMidFrame, 0},
                      BrokenStreamCase{"ResetInHeader", FaultKind::ResetMidFrame, 7},
                      BrokenStreamCase{"ResetInPayload", FaultKind::ResetMidFrame, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the close case first and the reset case second on the same fixture, so the second round
// starts on connection 2.
TEST_F(ClientAgainstSimulator, IdleConnectionClosedOrResetByPeerEndsTheReceiver)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        ExpectGoodSystemExchange(); // the simulator is serving this connection
        // Snapshot so the reconnect check holds in both rounds: the first round waits for 2
        // connections, the second for 3.
        const int connections = sim.GetLedger().connections;
        sim.DropConnection(reset);
        // No request is pending here, so only the client's own receiver can notice the peer went
        // away and clear IsConnected.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !client.IsConnected(); }, std::chrono::milliseconds(kLedgerWaitMs)));
        ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
        ASSERT_TRUE(sim.WaitUntil([&](const Ledger& l) { return l.connections == connections + 1; }, kLedgerWaitMs));
        ExpectGoodSystemExchange();
    }
}

// The first two exchanges use sequences 0/1 and 2/3. After Cleanup and Startup the third request
// carries 0 again on connection 2, and its ACK carries 1.
TEST_F(ClientAgainstSimulator, StartupAfterCleanupRestartsTheSequenceAtZero)
{
    ExpectGoodSystemExchange();
    ExpectGoodSystemExchange();
    client.Disconnect();
    EXPECT_FALSE(client.IsConnected());
    // A second Disconnect on an already closed client is accepted before Cleanup.
    client.Disconnect();
    EXPECT_TRUE(client.Cleanup());
    ASSERT_TRUE(client.Startup());
    ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
    ExpectGoodSystemExchange();
    const Ledger ledger = sim.GetLedger();
    ASSERT_EQ(ledger.requests.size(), 3u);
    EXPECT_EQ(ledger.requests[1].sequence, 2);
    EXPECT_EQ(ledger.requests[2].sequence, 0);
    EXPECT_EQ(ledger.requests[2].connection, 2);
    EXPECT_EQ(ledger.answers[2].sequence, 1);
}

// Axis indices 6 and -1 are rejected before anything is sent. The one request in the ledger is
// axis 0, with argument 1 and sequence 0, so the rejected calls used up no sequence number.
TEST_F(ClientAgainstSimulator, AxisIndexOutsideZeroToFiveSendsNothing)
{
    std::vector<std::uint8_t> record(CONTROLLER_AXIS_REPLY_SIZE, 0xEE);
    EXPECT_FALSE(client.GetAxisRecord(6, record.data()));
    EXPECT_FALSE(client.GetAxisRecord(-1, record.data()));
    ASSERT_TRUE(client.GetAxisRecord(0, record.data()));
    const Ledger ledger = sim.GetLedger();
    ASSERT_EQ(ledger.requests.size(), 1u);
    EXPECT_EQ(ledger.requests[0].sequence, 0);
    EXPECT_EQ(ledger.requests[0].argument, 1);
}

TEST_F(ClientAgainstSimulator, AcknowledgeBeforeAnyReplyNamesSequenceZero)
{
    // With no reply held yet, the ACK names sequence 0, and as the first frame sent it carries
    // sequence 0 itself.
    EXPECT_TRUE(client.Acknowledge(true));
    const Ledger ledger = LedgerWithAnswers(1);
    EXPECT_TRUE(ledger.answers[0].positive);
    EXPECT_EQ(ledger.answers[0].sequence, 0);
    EXPECT_EQ(ledger.answers[0].argument, 0);
}

TEST_F(ClientAgainstSimulator, IdentityChangedWhileRunningComesWithTheNextSystemRecord)
{
    // One record before the change shows the new identity is picked up while running, not only at
    // connect.
    ExpectGoodSystemExchange();
    simulator::Identity changed;
    changed.robotSerialNumber = -5;
    changed.adapterMac = {1, 2, 3, 4, 5, 6};
    changed.iob3High = 0x08070605;
    changed.iob3Low = 0x04030201;
    sim.SetIdentity(changed);
    bool received = false;
    const auto record = SystemRecord(received);
    ASSERT_TRUE(received);
    // Bytes 128 to 145 hold the identity, written low byte first: serial -5 is 0xFFFFFFFB, giving
    // FB FF FF FF, then the six MAC bytes, then iob3Low as 01 02 03 04 and iob3High as 05 06 07
    // 08.
    const std::vector<std::uint8_t> identityBytes(record.begin() + 128, record.begin() + 146);
    EXPECT_EQ(identityBytes, (std::vector<std::uint8_t>{0xFB, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ControllerClient, ConnectFailsWithoutAListenerOrWithABadAddress)
{
    // The probe simulator takes a port and gives it up when it leaves the scope, leaving a port
    // with no listener.
    std::uint16_t freePort = 0;
    {
        simulator::ControllerSimulator probe;
        ASSERT_TRUE(probe.Start());
        freePort = probe.Port();
    }
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    EXPECT_FALSE(client.Connect("127.0.0.1", freePort));
    EXPECT_FALSE(client.Connect("not an address", freePort));
    EXPECT_FALSE(client.IsConnected());
    // Disconnect and GetSystemRecord on a client that never connected must fail without any peer.
    client.Disconnect();
    std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE);
    EXPECT_FALSE(client.GetSystemRecord(record.data()));
    client.Cleanup();
}

} // namespace

namespace {

// Polls as the main cycle does while the simulator misbehaves at random; every record the
// client hands out must be the one its ACK names, and no reply may be taken over twice.
TEST(ControllerClientUnderFaults, EveryAcknowledgedRecordIsTakenOverExactlyOnce)
{
    simulator::SimulatorOptions options;
    // A fixed seed makes the random fault sequence the same on every run.
    options.seed = 20;
    simulator::ControllerSimulator sim(options);
    for (const FaultKind kind : {FaultKind::SplitWrites, FaultKind::WrongArgument, FaultKind::Argument7,
                                 FaultKind::ShortPayload, FaultKind::CloseMidFrame, FaultKind::ResetMidFrame,
                                 FaultKind::WrongMagic, FaultKind::TooLong}) {
        FaultSpec fault = Fault(kind);
        // Every kind gets the same split points and cut position, at a 3% rate each.
        fault.splitPoints = {3, 20, 21, 300};
        fault.cutAt = 25;
        sim.SetFaultRate(fault, 0.03);
    }
    ASSERT_TRUE(sim.Start());
    CControllerClient client;
    ASSERT_TRUE(client.Startup());

    std::vector<std::int32_t> takenOver; // reply sequences, in the order the ACKs went out
    std::size_t answersSeen = 0;
    for (int poll = 0; poll < 80; ++poll) {
        // After a broken stream the next poll reconnects; a failed connect just skips that poll.
        if (!client.IsConnected() && !client.Connect("127.0.0.1", sim.Port()))
            continue;
        for (int argument = 0; argument <= 6; ++argument) {
            std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE, 0xEE);
            const bool received = argument == 0 ? client.GetSystemRecord(record.data())
                                                : client.GetAxisRecord(argument - 1, record.data());
            // Taken after each call, even a failed one, so the wait below counts only the ACK sent
            // in this iteration and not NAKs from a refused reply.
            answersSeen = sim.GetLedger().answers.size();
            // A refused or lost record ends the poll; the next poll starts again with the system
            // record.
            if (!received)
                break;
            // Trims the buffer to the record's own size before comparing it with the simulator's
            // bytes.
            record.resize(argument == 0 ? CONTROLLER_SYSTEM_REPLY_SIZE : CONTROLLER_AXIS_REPLY_SIZE);
            ASSERT_TRUE(client.Acknowledge(true));
            ASSERT_TRUE(sim.WaitUntil([&](const Ledger& l) { return l.answers.size() > answersSeen; }, kLedgerWaitMs));
            const Ledger ledger = sim.GetLedger();
            const auto& ack = ledger.answers.back();
            // matched means the simulator tied this ACK to a reply it had sent.
            ASSERT_TRUE(ack.positive && ack.matched);
            // The reply the ACK names is looked up by sequence among replies that actually went
            // out.
            const auto reply = std::find_if(ledger.replies.begin(), ledger.replies.end(),
                                            [&](const auto& r) { return r.sent && r.sequence == ack.argument; });
            ASSERT_NE(reply, ledger.replies.end());
            EXPECT_EQ(reply->argument, argument);
            EXPECT_EQ(record, sim.RecordBytes(*reply)) << "poll " << poll << " argument " << argument;
            takenOver.push_back(ack.argument);
        }
    }
    client.Disconnect();
    client.Cleanup();

    const Ledger ledger = sim.GetLedger();
    std::size_t acknowledged = 0;
    for (const auto& reply : ledger.replies) {
        // Each reply is acknowledged at most once, and only replies with no fault or split writes
        // are acknowledged.
        EXPECT_LE(reply.acks, 1) << "reply " << reply.sequence;
        acknowledged += static_cast<std::size_t>(reply.acks);
        if (reply.acks == 1) {
            EXPECT_EQ(reply.fault == FaultKind::None || reply.fault == FaultKind::SplitWrites, true) << FaultName(reply.fault);
        }
    }
    // Equal totals mean no ACK reached a reply this loop did not take over.
    EXPECT_EQ(acknowledged, takenOver.size());
    EXPECT_GT(ledger.connections, 1); // the faults did break the stream now and then
    // 80 polls of 7 records allow at most 560; above 200 shows the client keeps working despite
    // the faults.
    EXPECT_GT(takenOver.size(), 200u);
}

// One controller of a pair: its simulator and the client that polls it.
struct ControllerPair {
    // The serial goes into this simulator's identity, so Poll can check that each system record
    // came from its own robot.
    explicit ControllerPair(std::int32_t robotSerial) : serial(robotSerial)
    {
        simulator::Identity identity;
        identity.robotSerialNumber = robotSerial;
        sim.SetIdentity(identity);
    }

    simulator::ControllerSimulator sim;
    CControllerClient client;
    std::int32_t serial;

    // Startup runs first and Connect only if it succeeded.
    bool Connect() { return client.Startup() && client.Connect("127.0.0.1", sim.Port()); }
    // Whole polls, each record acknowledged; false at the first record that does not come,
    // or at a system record of another robot.
    bool Poll(int polls)
    {
        // One system-sized buffer is reused for system and axis records.
        std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE);
        for (int poll = 0; poll < polls; ++poll)
            for (int argument = 0; argument <= 6; ++argument) {
                const bool received = argument == 0 ? client.GetSystemRecord(record.data())
                                                    : client.GetAxisRecord(argument - 1, record.data());
                // Short-circuit order: a missing record or a foreign serial returns before
                // Acknowledge, so that reply gets no ACK.
                if (!received || (argument == 0 && RobotSerial(record) != serial) || !client.Acknowledge(true))
                    return false;
            }
        return true;
    }
    // Reads bytes 128 to 131 as a little-endian 32-bit value by shifting in from byte 131 down to
    // 128; FB FF FF FF gives 0xFFFFFFFB, which is -5.
    static std::int32_t RobotSerial(const std::vector<std::uint8_t>& systemRecord)
    {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | systemRecord[128 + static_cast<std::size_t>(i)];
        return static_cast<std::int32_t>(value);
    }
    // Every request and answer this connection carried, numbered from `first` without a gap,
    // and every reply acknowledged once.
    void ExpectNumberedFrom(std::int32_t first, int connection)
    {
        const Ledger ledger = sim.GetLedger();
        // Equal lengths let index i stand for one request, its reply and its answer together.
        ASSERT_EQ(ledger.answers.size(), ledger.requests.size());
        ASSERT_EQ(ledger.replies.size(), ledger.requests.size());
        std::int32_t expected = first;
        for (std::size_t i = 0; i < ledger.requests.size(); ++i) {
            // Exchanges of other connections are skipped, so numbering is checked per connection.
            if (ledger.requests[i].connection != connection)
                continue;
            EXPECT_EQ(ledger.requests[i].sequence, expected) << "request " << i;
            EXPECT_EQ(ledger.answers[i].sequence, expected + 1) << "answer " << i;
            EXPECT_EQ(ledger.replies[i].acks, 1) << "reply " << i;
            // Each exchange uses one number for the request and the next for its answer.
            expected += 2;
        }
    }
};

// Two clients in one process, each with a controller of its own, poll at the same time:
// neither sees the other's frames, sequence numbers or connection ends.
TEST(TwoControllerClients, PollTheirOwnControllersIndependently)
{
    // Distinct serials let Poll detect a system record from the other pair's controller.
    ControllerPair first(1111);
    ControllerPair second(2222);
    for (ControllerPair* pair : {&first, &second})
        ASSERT_TRUE(pair->sim.Start() && pair->Connect());
    constexpr int kPolls = 5;
    bool firstPolled = false;
    // The first pair polls on a second thread while the second pair polls on this one, so both
    // clients run at the same time.
    std::thread other([&] { firstPolled = first.Poll(kPolls); });
    const bool secondPolled = second.Poll(kPolls);
    other.join();
    ASSERT_TRUE(firstPolled);
    ASSERT_TRUE(secondPolled);
    for (ControllerPair* pair : {&first, &second}) {
        // 7 records per poll times 5 polls is 35 answers.
        ASSERT_TRUE(pair->sim.WaitUntil([](const Ledger& l) { return l.answers.size() == 7 * kPolls; }, kLedgerWaitMs));
        pair->ExpectNumberedFrom(0, 1);
    }

    // One controller drops its connection and its client starts over; the other one's
    // connection and numbering go on untouched.
    first.sim.DropConnection(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !first.client.IsConnected(); }, std::chrono::milliseconds(kLedgerWaitMs)));
    EXPECT_TRUE(second.client.IsConnected());
    // Cleanup before Connect, which runs Startup again, starts the first client over from scratch.
    first.client.Cleanup();
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(first.Poll(1));
    ASSERT_TRUE(second.Poll(1));
    // One more poll on each side makes 7 * 6 = 42 answers.
    ASSERT_TRUE(first.sim.WaitUntil([](const Ledger& l) { return l.answers.size() == 7 * (kPolls + 1); }, kLedgerWaitMs));
    ASSERT_TRUE(second.sim.WaitUntil([](const Ledger& l) { return l.answers.size() == 7 * (kPolls + 1); }, kLedgerWaitMs));
    // The first client's new connection 2 numbers from 0 again; the second client's connection 1
    // carries on unbroken.
    first.ExpectNumberedFrom(0, 2);
    second.ExpectNumberedFrom(0, 1);
    EXPECT_EQ(second.sim.GetLedger().connections, 1);

    first.client.Disconnect();
    EXPECT_TRUE(second.Poll(1));
    EXPECT_FALSE(first.client.IsConnected());
    // Neither client saw a frame it did not ask for, so no frames crossed between the two
    // connections.
    EXPECT_EQ(first.client.UnaskedFrames() + second.client.UnaskedFrames(), 0u);
    for (ControllerPair* pair : {&first, &second}) {
        pair->client.Disconnect();
        pair->client.Cleanup();
    }
}

// The ledger file is appended to, a line an event; folded back it is the ledger the
// simulator holds, with every later change to a reply (sent, ACKs, NAKs) applied, and a
// line still being written is not read as an event.
TEST(SimulatorLedgerFile, FoldsBackToTheLedgerInMemory)
{
    testsupport::TempDir dir;
    simulator::SimulatorOptions options;
    // The ledger file goes into a temporary directory.
    options.ledgerPath = dir.File("ledger.jsonl");
    options.seed = 7;
    simulator::ControllerSimulator sim(options);
    ASSERT_TRUE(sim.Start());
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));

    std::vector<std::uint8_t> record(CONTROLLER_SYSTEM_REPLY_SIZE);
    ASSERT_TRUE(client.GetSystemRecord(record.data()));
    ASSERT_TRUE(client.Acknowledge(true));
    ASSERT_TRUE(client.GetAxisRecord(1, record.data()));
    // A negative acknowledgement gives the ledger a NAK sent by the caller rather than by the
    // receiver.
    ASSERT_TRUE(client.Acknowledge(false));
    sim.InjectFault(Fault(FaultKind::Argument7)); // refused by the receiver: a NAK of its own
    EXPECT_FALSE(client.GetAxisRecord(2, record.data()));
    // The reconnect makes connection 2, so the file must record events from both connections.
    client.Disconnect();
    ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(client.GetSystemRecord(record.data()));
    ASSERT_TRUE(client.Acknowledge(true));
    // At least five answers: ACK, the caller's NAK, the refused frame's two NAKs, and the final
    // ACK.
    ASSERT_TRUE(sim.WaitUntil([](const Ledger& l) { return l.connections == 2 && l.answers.size() >= 5; }, kLedgerWaitMs));
    client.Disconnect();
    client.Cleanup();
    sim.Stop();

    const e2e::Ledger held = e2e::Ledger::Parse(sim.LedgerJson());
    const std::string text = testsupport::ReadFile(options.ledgerPath);
    // The second input appends a line cut short, with no closing brace or newline; folding must
    // ignore it and yield the same ledger.
    for (const std::string& file : {text, text + "{\"event\":\"request\",\"connection\":2,"}) {
        const e2e::Ledger folded = e2e::Ledger::ParseLines(file);
        EXPECT_EQ(folded.seed, 7u);
        EXPECT_EQ(folded.connections, held.connections);
        EXPECT_EQ(folded.requests, held.requests);
        EXPECT_EQ(folded.replies, held.replies);
        EXPECT_EQ(folded.answers, held.answers);
    }
    // No reply in the whole run was acknowledged more than once.
    EXPECT_EQ(held.MostAcksOfOneReply(), 1);
    EXPECT_GE(held.answers.size(), 5u);
}

} // namespace
