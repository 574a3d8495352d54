#pragma once
// What the simulated controller received and sent: every request, every data reply with
// what is needed to regenerate its record, and the ACK or NAK frames that came back.

#include "tools/simulator/Faults.h"
#include "tools/simulator/SimulatedRecords.h"
#include "tools/simulator/SimulatedRobot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

struct LedgerRequest {
    int connection = 0;
    std::int32_t sequence = 0; // the client's
    std::int32_t argument = 0;
};

struct LedgerReply {
    int connection = 0;
    std::int32_t requestSequence = 0;
    std::int32_t requestArgument = 0;
    std::int32_t sequence = 0;      // the simulator's, as sent in the reply header
    std::int32_t argument = 0;      // as sent in the reply header
    std::uint64_t generatorIndex = 0;
    std::int32_t recordArgument = 0; // which kind of record the payload was generated for
    Identity identity;
    RobotTime time; // what the simulated robot's record covered; zero for the test pattern
    FaultKind fault = FaultKind::None;
    bool sent = false; // false while a late reply waits, and for silence
    int acks = 0;
    int naks = 0;
};

// An ACK or NAK frame as it came from the client.
struct LedgerAnswer {
    int connection = 0;
    bool positive = false;
    std::int32_t sequence = 0; // the client's
    std::int32_t argument = 0; // the reply sequence it refers to
    bool matched = false;      // a reply with that sequence was sent
};

struct Ledger {
    std::uint64_t seed = 0;
    ValueModel values = ValueModel::Pattern;
    double timeLapse = 1.0;
    int connections = 0;
    std::vector<LedgerRequest> requests;
    std::vector<LedgerReply> replies;
    std::vector<LedgerAnswer> answers;

    std::string ToJson() const;
};

// What the first line of a ledger file says: how the replies' values were made, and whether
// the file continues one that grew to its bound (its replies keep their numbers).
struct LedgerStart {
    std::uint64_t seed = 0;
    ValueModel values = ValueModel::Pattern;
    double timeLapse = 1.0;
    bool continues = false;
};

// The ledger as a file grows by one line of JSON an event, each line an object whose
// "event" names what happened; folded in order, the lines give the ledger back. Replies are
// numbered by their place in the ledger, from 0.
std::string StartLine(const LedgerStart& start);
std::string ConnectionLine(int connection);
std::string RequestLine(const LedgerRequest& request);
std::string ReplyLine(std::size_t reply, const LedgerReply& fields);
std::string SentLine(std::size_t reply);
// `reply` is the one the answer refers to, when it matched one.
std::string AnswerLine(const LedgerAnswer& answer, std::optional<std::size_t> reply);

} // namespace simulator
