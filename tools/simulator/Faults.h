#pragma once
// The ways the simulated controller can misbehave when it answers a request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simulator {

enum class FaultKind {
    None,
    LateReply,     // the right reply, sent after delayMs
    WrongArgument, // a whole reply for the next argument (0..6 round)
    Argument7,     // a reply carrying argument 7
    WrongMagic,    // a reply header with a wrong magic
    WrongType,     // a reply header with type 9
    TooLong,       // a reply header announcing `length` bytes, more than the client's buffer
    ShortPayload,  // a reply whose payload is `shortBy` bytes shorter than its record
    SplitWrites,   // the right reply, written in pieces at `splitPoints`
    CloseMidFrame, // `cutAt` bytes of the reply, then an orderly close
    ResetMidFrame, // `cutAt` bytes of the reply, then a reset
    Silence,       // no reply at all
    PoisonedValue, // an axis reply whose first mean is not a number and its weight negative
};

struct FaultSpec {
    FaultKind kind = FaultKind::None;
    int delayMs = 1500;                    // LateReply
    std::vector<std::size_t> splitPoints;  // SplitWrites: frame offsets where a new write begins
    std::size_t cutAt = 30;                // CloseMidFrame, ResetMidFrame: bytes sent before
    std::uint32_t length = 2000;           // TooLong
    std::size_t shortBy = 1;               // ShortPayload
};

const char* FaultName(FaultKind kind);
std::optional<FaultKind> FaultFromName(const std::string& name);
// Every fault name, for help texts.
std::vector<std::string> FaultNames();

} // namespace simulator
