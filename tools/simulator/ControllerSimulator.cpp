/*
 * Simulates a controller on a TCP port. One server thread accepts one connection at a time, reads
 * framed requests and answers each with a generated record. Each frame is a 20-byte little-endian
 * header (magic, type, sequence, argument, payload length) followed by the payload. Faults reshape
 * a reply: they are taken first from an injected queue, otherwise drawn by rate. Under one lock, a
 * ledger logs every connection, request, reply, send and answer, and test code can read it or wait
 * for it to change. Start opens the ledger file and the listener and starts the thread; Stop joins
 * it.
 */
#include "tools/simulator/ControllerSimulator.h"

#include "platform/Socket.h"
#include "tools/simulator/RecordGenerator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace simulator {
namespace {

// A mean that is not a number and a negative weight, where an axis record keeps its first
// mean pair: a controller that lies.
void PoisonAxisRecord(std::vector<std::uint8_t>& payload)
{
    // The two doubles are written only when the payload reaches past them; a shorter payload goes
    // out unchanged.
    constexpr std::size_t kFirstMean = 16;
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), -1.0};
    if (payload.size() >= kFirstMean + sizeof values)
        std::memcpy(payload.data() + kFirstMean, values, sizeof values);
}

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x44555230;
// Values of the header's type field: requests, acks and naks come in, and data frames go out.
constexpr std::int32_t kNak = 0, kAck = 1, kData = 2, kRequest = 3;
constexpr std::size_t kHeaderSize = 20;
// A header claiming more than 1 MiB ends the connection in TakeFrames instead of waiting for that
// many bytes.
constexpr std::uint32_t kLargestAcceptedPayload = 1 << 20;
// Poll interval that bounds how long a stop or drop request waits to be noticed.
constexpr int kPollMs = 20;

struct Header {
    std::uint32_t magic;
    std::int32_t type, sequence, argument;
    std::uint32_t length;
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Get32(const std::uint8_t* in)
{
    // in[3] is widened before the 24-bit shift, because the promoted int would overflow when the
    // byte's top bit is set. The other bytes fit in int after their shifts.
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

Header ParseHeader(const std::uint8_t* in)
{
    return {Get32(in), static_cast<std::int32_t>(Get32(in + 4)), static_cast<std::int32_t>(Get32(in + 8)),
            static_cast<std::int32_t>(Get32(in + 12)), Get32(in + 16)};
}

// How the connection is left once an item has been sent: kept open, closed in order, or reset.
enum class Ending { Keep, Close, Reset };

// A reply waiting in a connection's outbox. It holds when it may go (later for LateReply), the
// frame bytes and the offsets at which to split the send. It also holds how to end the connection
// afterwards and the ledger index to mark as sent.
struct Outgoing {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> splitPoints;
    Ending ending = Ending::Keep;
    std::size_t ledgerIndex = 0;
};

// The rate is clamped to [0, 1] by SetFaultRate and compared with one uniform draw per request.
struct RatedFault {
    FaultSpec spec;
    double rate;
};

} // namespace

// Held through a shared_ptr. Fields not marked as guarded are written by Start and Stop or by the
// server thread, or they are atomics.
struct ControllerSimulator::State {
    SimulatorOptions options;
    std::uint16_t port = 0;
    platform::SocketHandle listener = platform::kNoSocket;
    std::thread server;
    std::atomic<bool> stop{false};
    std::atomic<int> dropRequest{0}; // 0 none, 1 close, 2 reset
    // Set only by Start when the ledger file cannot be opened.
    bool ledgerFileFailed = false;

    mutable std::mutex lock;
    mutable std::condition_variable ledgerChanged;
    Identity identity;                 // guarded by lock
    std::deque<FaultSpec> injected;    // guarded by lock
    std::vector<RatedFault> rated;     // guarded by lock
    std::mt19937_64 faultDraw;         // guarded by lock
    Ledger ledger;                     // guarded by lock
    std::ofstream ledgerFile;          // guarded by lock; open while the ledger has a file
    std::uint64_t ledgerFileBytes = 0; // guarded by lock
    Clock::time_point started; // the simulated robot's clock begins here
    std::uint64_t startedAtMs = 0; // the wall clock then, milliseconds since 1970
    std::array<std::uint64_t, 7> lastRecordAtMs{}; // guarded by lock; by argument, 0 for none yet
    std::int32_t nextSequence = 0;     // guarded by lock
    std::uint64_t nextIndex = 0;       // guarded by lock

    void Run();
    void Serve(platform::SocketHandle connection, int connectionNumber);
    bool TakeFrames(std::vector<std::uint8_t>& inbox, std::deque<Outgoing>& outbox, int connectionNumber);
    void TakeRequest(const Header& request, std::deque<Outgoing>& outbox, int connectionNumber);
    void TakeAnswer(const Header& answer, int connectionNumber);
    FaultSpec ChooseFault();
    bool Deliver(platform::SocketHandle connection, const Outgoing& item);
    void EndConnection(platform::SocketHandle connection, Ending ending);
    RobotTime TimeOfRecord(std::int32_t argument); // caller holds lock
    std::vector<std::uint8_t> RecordOf(const LedgerReply& reply) const;
    bool OpenLedgerFile();
    LedgerStart StartOfLedger(bool continues) const;
    void StartNextLedgerFile(); // caller holds lock
    void LedgerUpdated(const std::string& line); // caller holds lock
    bool SendAll(platform::SocketHandle connection, const std::uint8_t* data, std::size_t size);
};

// Fault draws and generated records both derive from options.seed, and the ledger keeps the seed,
// value model and time lapse with its entries.
ControllerSimulator::ControllerSimulator(SimulatorOptions options) : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
    m_state->identity = m_state->options.identity;
    m_state->faultDraw.seed(m_state->options.seed);
    m_state->ledger.seed = m_state->options.seed;
    m_state->ledger.values = m_state->options.values;
    m_state->ledger.timeLapse = m_state->options.timeLapse;
}

ControllerSimulator::~ControllerSimulator() { Stop(); }

// Returns false when already running, when the ledger file cannot be opened (LedgerFileFailed then
// reports it), or when listening fails. Otherwise the bound port is stored for Port().
bool ControllerSimulator::Start()
{
    State& s = *m_state;
    if (s.server.joinable())
        return false;
    s.started = Clock::now();
    s.startedAtMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    if (!s.OpenLedgerFile()) {
        s.ledgerFileFailed = true;
        return false;
    }
    s.listener = platform::SocketListenTcp(s.options.address.c_str(), s.options.port, s.port);
    if (s.listener == platform::kNoSocket)
        return false;
    s.stop.store(false);
    // The thread captures State by reference. Stop, which the destructor also calls, joins the
    // thread before State can go away.
    s.server = std::thread([&s] { s.Run(); });
    return true;
}

// The server sees stop within one poll interval and ends any open connection without waiting for
// the client. The listener is closed only after the join, so Run never polls a closed socket. Stop
// is harmless when the simulator never started.
void ControllerSimulator::Stop()
{
    State& s = *m_state;
    s.stop.store(true);
    if (s.server.joinable())
        s.server.join();
    if (s.listener != platform::kNoSocket) {
        platform::SocketClose(s.listener);
        s.listener = platform::kNoSocket;
    }
}

std::uint16_t ControllerSimulator::Port() const { return m_state->port; }
const std::string& ControllerSimulator::Address() const { return m_state->options.address; }

void ControllerSimulator::SetIdentity(const Identity& identity)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->identity = identity;
}

Identity ControllerSimulator::GetIdentity() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->identity;
}

// The next count requests take these copies in order, ahead of any rated fault. A count of zero or
// less queues nothing.
void ControllerSimulator::InjectFault(const FaultSpec& fault, int count)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    for (int i = 0; i < count; ++i)
        m_state->injected.push_back(fault);
}

// Rated faults accumulate: adding the same spec twice makes it be checked twice per request.
void ControllerSimulator::SetFaultRate(const FaultSpec& fault, double rate)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->rated.push_back({fault, std::clamp(rate, 0.0, 1.0)});
}

void ControllerSimulator::ClearFaults()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->injected.clear();
    m_state->rated.clear();
}

// Consumed by the serving loop at its next turn. With no connection open, the request waits for
// the next connection and ends it at once.
void ControllerSimulator::DropConnection(bool reset) { m_state->dropRequest.store(reset ? 2 : 1); }

bool ControllerSimulator::LedgerFileFailed() const { return m_state->ledgerFileFailed; }

Ledger ControllerSimulator::GetLedger() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->ledger;
}

std::string ControllerSimulator::LedgerJson() const { return GetLedger().ToJson(); }

// Checks the condition at once and again after each notify from LedgerUpdated, and returns its
// last value, so false means the timeout passed without it holding. The condition runs under the
// lock, so it must not call this object's locking methods.
bool ControllerSimulator::WaitUntil(const std::function<bool(const Ledger&)>& condition, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_state->lock);
    return m_state->ledgerChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                           [&] { return condition(m_state->ledger); });
}

std::vector<std::uint8_t> ControllerSimulator::RecordBytes(const LedgerReply& reply) const
{
    return m_state->RecordOf(reply);
}

// Under the Robot value model the reply's stored simulated time is passed in, so RecordBytes
// reproduces the payload as generated, before PoisonedValue or ShortPayload alter it.
std::vector<std::uint8_t> ControllerSimulator::State::RecordOf(const LedgerReply& reply) const
{
    if (options.values == ValueModel::Robot)
        return RobotRecordBytes(options.seed, reply.generatorIndex, reply.recordArgument, reply.identity,
                                reply.time);
    return GenerateRecordBytes(options.seed, reply.generatorIndex, reply.recordArgument, reply.identity);
}

// The simulated clock now, and how much of it the record of `argument` covers: the time
// since the one before it, or since the start for the first.
RobotTime ControllerSimulator::State::TimeOfRecord(std::int32_t argument)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const std::uint64_t at =
        startedAtMs + static_cast<std::uint64_t>(static_cast<double>(elapsed) * options.timeLapse);
    std::uint64_t& last = lastRecordAtMs.at(static_cast<std::size_t>(argument));
    // Example: with timeLapse 60 and 1000 ms elapsed, at is startedAtMs + 60000. The first record
    // of argument 2 covers those 60000 ms; a second one at start + 90000 covers 30000. The min
    // keeps the span from wrapping below zero. at() throws for an argument outside 0..6.
    const RobotTime time{at, at - (last != 0 ? std::min(last, at) : startedAtMs)};
    last = at;
    return time;
}

void ControllerSimulator::State::Run()
{
    int connectionNumber = 0;
    while (!stop.load()) {
        // Waiting with a timeout before accepting lets the loop check stop every kPollMs.
        if (platform::SocketWaitReadable(listener, kPollMs) <= 0)
            continue;
        const platform::SocketHandle connection = platform::SocketAccept(listener);
        if (connection == platform::kNoSocket)
            continue;
        platform::SocketSetNoDelay(connection);
        {
            std::lock_guard<std::mutex> guard(lock);
            // Connection numbers start at 1 and tag every later ledger entry made on that
            // connection.
            connectionNumber = ++ledger.connections;
            LedgerUpdated(ConnectionLine(connectionNumber));
        }
        // Serving blocks this thread, so a second client waits until the first connection ends.
        Serve(connection, connectionNumber);
    }
}

void ControllerSimulator::State::Serve(platform::SocketHandle connection, int connectionNumber)
{
    std::vector<std::uint8_t> inbox;
    std::deque<Outgoing> outbox;
    while (!stop.load()) {
        // exchange(0) consumes each drop request exactly once.
        if (const int drop = dropRequest.exchange(0); drop != 0)
            return EndConnection(connection, drop == 2 ? Ending::Reset : Ending::Close);
        // Sends every item that is due, in order. A failed Deliver has already ended the
        // connection.
        while (!outbox.empty() && outbox.front().due <= Clock::now()) {
            const Outgoing item = std::move(outbox.front());
            outbox.pop_front();
            if (!Deliver(connection, item))
                return;
        }
        int waitMs = kPollMs;
        if (!outbox.empty()) {
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(outbox.front().due - Clock::now());
            // The wait lasts until the front item is due, at most kPollMs. For example, an item
            // due in 7 ms gives a 7 ms wait, and an overdue one gives 0.
            waitMs = static_cast<int>(std::clamp<long long>(untilDue.count(), 0, kPollMs));
        }
        const int ready = platform::SocketWaitReadable(connection, waitMs);
        if (ready < 0)
            return EndConnection(connection, Ending::Close);
        if (ready == 0)
            continue;
        std::uint8_t chunk[4096];
        const long count = platform::SocketReceive(connection, chunk, sizeof chunk);
        if (count <= 0) {
            const auto error = platform::SocketLastError();
            // A would-block or interrupted receive is retried. Zero bytes means the client closed.
            if (count < 0 && (error == platform::SocketError::WouldBlock || error == platform::SocketError::Interrupted))
                continue;
            return EndConnection(connection, Ending::Close);
        }
        inbox.insert(inbox.end(), chunk, chunk + count);
        // A false result means a bad magic or an oversized length, and the connection is closed.
        if (!TakeFrames(inbox, outbox, connectionNumber))
            return EndConnection(connection, Ending::Close);
    }
    EndConnection(connection, Ending::Close);
}

bool ControllerSimulator::State::TakeFrames(std::vector<std::uint8_t>& inbox, std::deque<Outgoing>& outbox,
                                            int connectionNumber)
{
    std::size_t used = 0;
    // Consumes whole frames only; a partial header or payload stays in the inbox for the next
    // receive. For example, 30 buffered bytes whose header declares 16 payload bytes need 36, so
    // they wait. Frames of other types are skipped by their length.
    while (inbox.size() - used >= kHeaderSize) {
        const Header header = ParseHeader(inbox.data() + used);
        if (header.magic != kMagic || header.length > kLargestAcceptedPayload)
            return false;
        if (inbox.size() - used < kHeaderSize + header.length)
            break;
        if (header.type == kRequest)
            TakeRequest(header, outbox, connectionNumber);
        else if (header.type == kAck || header.type == kNak)
            TakeAnswer(header, connectionNumber);
        used += kHeaderSize + header.length;
    }
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

// Caller holds lock. The injected queue is served first, in FIFO order. Then each rated fault gets
// its own draw in insertion order, and the first hit wins. With no hit, a default FaultSpec is
// returned.
FaultSpec ControllerSimulator::State::ChooseFault()
{
    if (!injected.empty()) {
        FaultSpec fault = injected.front();
        injected.pop_front();
        return fault;
    }
    for (const RatedFault& rated : this->rated) {
        const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(faultDraw);
        if (draw < rated.rate)
            return rated.spec;
    }
    return {};
}

void ControllerSimulator::State::TakeRequest(const Header& request, std::deque<Outgoing>& outbox, int connectionNumber)
{
    std::lock_guard<std::mutex> guard(lock);
    ledger.requests.push_back({connectionNumber, request.sequence, request.argument});
    LedgerUpdated(RequestLine(ledger.requests.back()));
    const FaultSpec fault = ChooseFault();

    LedgerReply reply;
    reply.connection = connectionNumber;
    reply.requestSequence = request.sequence;
    reply.requestArgument = request.argument;
    reply.fault = fault.kind;
    reply.identity = identity;
    reply.generatorIndex = nextIndex++;
    // A request outside the known arguments is answered with a system record.
    const std::int32_t asked = request.argument >= 0 && request.argument <= 6 ? request.argument : 0;
    // WrongArgument changes both the header argument and the generated record, for example asked 6
    // gives 0. Argument7 changes only the header, and the record stays that of the asked argument.
    reply.argument = asked;
    if (fault.kind == FaultKind::WrongArgument)
        reply.argument = (asked + 1) % 7;
    else if (fault.kind == FaultKind::Argument7)
        reply.argument = 7;
    reply.recordArgument = fault.kind == FaultKind::WrongArgument ? reply.argument : asked;
    // Silence takes no sequence number, so the counter stays dense over replies actually built.
    reply.sequence = fault.kind == FaultKind::Silence ? -1 : nextSequence++;

    // A silent reply is logged but never queued, so it is never marked sent and no answer can
    // match it.
    if (fault.kind == FaultKind::Silence) {
        ledger.replies.push_back(reply);
        LedgerUpdated(ReplyLine(ledger.replies.size() - 1, reply));
        return;
    }

    if (options.values == ValueModel::Robot)
        reply.time = TimeOfRecord(reply.recordArgument);
    std::vector<std::uint8_t> payload = RecordOf(reply);
    // A system record (argument 0) is never poisoned.
    if (fault.kind == FaultKind::PoisonedValue && reply.recordArgument != 0)
        PoisonAxisRecord(payload);
    std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    // ShortPayload drops bytes, and the header length agrees. TooLong keeps the full payload while
    // the header claims fault.length, so the client waits for bytes that never come.
    if (fault.kind == FaultKind::ShortPayload) {
        payload.resize(payload.size() - std::min(fault.shortBy, payload.size()));
        length = static_cast<std::uint32_t>(payload.size());
    } else if (fault.kind == FaultKind::TooLong) {
        length = fault.length;
    }
    Outgoing item;
    // Only the magic differs; the rest of the frame is built as usual.
    Put32(item.bytes, fault.kind == FaultKind::WrongMagic ? 0x30303030u : kMagic);
    Put32(item.bytes, static_cast<std::uint32_t>(fault.kind == FaultKind::WrongType ? 9 : kData));
    Put32(item.bytes, static_cast<std::uint32_t>(reply.sequence));
    Put32(item.bytes, static_cast<std::uint32_t>(reply.argument));
    Put32(item.bytes, length);
    item.bytes.insert(item.bytes.end(), payload.begin(), payload.end());
    item.due = Clock::now() + std::chrono::milliseconds(fault.kind == FaultKind::LateReply ? fault.delayMs : 0);
    if (fault.kind == FaultKind::SplitWrites)
        item.splitPoints = fault.splitPoints;
    if (fault.kind == FaultKind::CloseMidFrame || fault.kind == FaultKind::ResetMidFrame) {
        // The cut applies to the whole frame, header included: a cutAt of 10 leaves half a header.
        item.bytes.resize(std::min(fault.cutAt, item.bytes.size()));
        item.ending = fault.kind == FaultKind::CloseMidFrame ? Ending::Close : Ending::Reset;
    }
    // The index is taken before push_back, so it names this reply's slot.
    item.ledgerIndex = ledger.replies.size();
    ledger.replies.push_back(reply);
    outbox.push_back(std::move(item));
    LedgerUpdated(ReplyLine(ledger.replies.size() - 1, reply));
}

// Matches the answer's argument against reply sequences, newest first, among replies already sent.
// An unmatched answer is still logged, with matched false.
void ControllerSimulator::State::TakeAnswer(const Header& answer, int connectionNumber)
{
    std::lock_guard<std::mutex> guard(lock);
    LedgerAnswer entry{connectionNumber, answer.type == kAck, answer.sequence, answer.argument, false};
    std::optional<std::size_t> matched;
    for (std::size_t index = ledger.replies.size(); index-- > 0;) {
        LedgerReply& reply = ledger.replies[index];
        if (reply.sent && reply.sequence == answer.argument) {
            (entry.positive ? reply.acks : reply.naks) += 1;
            entry.matched = true;
            matched = index;
            break;
        }
    }
    ledger.answers.push_back(entry);
    LedgerUpdated(AnswerLine(entry, matched));
}

// Loops until every byte is out. On would-block or interrupt, it waits up to one poll interval for
// the socket to become writable; any other failure, or a send of zero bytes, returns false.
bool ControllerSimulator::State::SendAll(platform::SocketHandle connection, const std::uint8_t* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        const long count = platform::SocketSend(connection, data + sent, size - sent);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        const auto error = platform::SocketLastError();
        if (count < 0 && (error == platform::SocketError::WouldBlock || error == platform::SocketError::Interrupted)) {
            platform::SocketWaitWritable(connection, kPollMs);
            continue;
        }
        return false;
    }
    return true;
}

bool ControllerSimulator::State::Deliver(platform::SocketHandle connection, const Outgoing& item)
{
    // The frame end is added and the cuts are sorted; repeats and out-of-range cuts are skipped.
    // For example, a 100-byte frame split at {30, 30, 150} goes out as bytes 0–30 and 30–100.
    std::vector<std::size_t> cuts = item.splitPoints;
    cuts.push_back(item.bytes.size());
    std::sort(cuts.begin(), cuts.end());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(cut, item.bytes.size());
        if (cut <= from)
            continue;
        if (from > 0) // a pause lets each piece leave as a segment of its own
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed send ends the connection here, and false tells Serve to return without ending
        // it again.
        if (!SendAll(connection, item.bytes.data() + from, cut - from)) {
            EndConnection(connection, Ending::Close);
            return false;
        }
        from = cut;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // Marked sent only after the last piece has gone, even when the item then closes the
        // connection. The index stays valid because ledger replies are only ever appended.
        ledger.replies[item.ledgerIndex].sent = true;
        LedgerUpdated(SentLine(item.ledgerIndex));
    }
    if (item.ending == Ending::Keep)
        return true;
    EndConnection(connection, item.ending);
    return false;
}

void ControllerSimulator::State::EndConnection(platform::SocketHandle connection, Ending ending)
{
    if (ending == Ending::Reset) {
        // Lets the bytes before the reset arrive first, as a controller dying mid-send would.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::SocketCloseWithReset(connection);
        return;
    }
    // An orderly end: no more from us, then read what the client still sends until it
    // closes too, so that unread bytes never turn the close into a reset.
    platform::SocketShutdownSend(connection);
    // Waits at most 500 ms, or until stop is set, and then closes regardless.
    const auto giveUp = Clock::now() + std::chrono::milliseconds(500);
    std::uint8_t sink[1024];
    while (!stop.load() && Clock::now() < giveUp) {
        const int ready = platform::SocketWaitReadable(connection, kPollMs);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        if (platform::SocketReceive(connection, sink, sizeof sink) <= 0)
            break;
    }
    platform::SocketClose(connection);
}

// The file is written once, from its start, and then only appended to: a reader sees whole
// lines (each is flushed as one piece), and a day of traffic costs a day of lines, not a
// rewrite of everything at every event.
bool ControllerSimulator::State::OpenLedgerFile()
{
    std::lock_guard<std::mutex> guard(lock);
    // With no ledger path there is no file, which counts as success. A file already open from an
    // earlier Start is kept.
    if (options.ledgerPath.empty() || ledgerFile.is_open())
        return true;
    ledgerFile.open(options.ledgerPath, std::ios::binary | std::ios::trunc);
    if (!ledgerFile)
        return false;
    // LedgerUpdated needs the lock, which is held here.
    LedgerUpdated(StartLine(StartOfLedger(false)));
    return true;
}

LedgerStart ControllerSimulator::State::StartOfLedger(bool continues) const
{
    return {options.seed, options.values, options.timeLapse, continues};
}

// A simulator left running for weeks would otherwise fill the disk: the full file is kept
// as ledgerPath.1 and a new one begins, its replies numbered on. When the old file cannot be
// moved aside it is begun anew all the same.
void ControllerSimulator::State::StartNextLedgerFile()
{
    ledgerFile.close();
    const std::filesystem::path path(options.ledgerPath);
    std::filesystem::path previous = path;
    previous += ".1";
    std::error_code ignored;
    // Errors from remove and rename are ignored. If the rename fails, the open below truncates the
    // old file.
    std::filesystem::remove(previous, ignored);
    std::filesystem::rename(path, previous, ignored);
    ledgerFile.open(options.ledgerPath, std::ios::binary | std::ios::trunc);
    ledgerFileBytes = 0;
    const std::string start = StartLine(StartOfLedger(true));
    ledgerFile << start;
    // The start line counts toward the limit like any other line.
    ledgerFileBytes += start.size();
}

void ControllerSimulator::State::LedgerUpdated(const std::string& line)
{
    // Waiters are woken even when there is no ledger file.
    ledgerChanged.notify_all();
    if (!ledgerFile.is_open())
        return;
    // A file rotates only once it already holds bytes, so a line longer than the limit goes into a
    // fresh file instead of rotating forever. Example: with a limit of 1000, 950 bytes written and
    // an 80-byte line, a new file begins, holding the start line and then this line.
    if (options.ledgerLimitBytes != 0 && ledgerFileBytes != 0 &&
        ledgerFileBytes + line.size() > options.ledgerLimitBytes)
        StartNextLedgerFile();
    ledgerFile << line;
    ledgerFile.flush();
    ledgerFileBytes += line.size();
}

} // namespace simulator
