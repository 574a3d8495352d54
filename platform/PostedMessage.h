#pragma once
// A message as the service received it, in plain values: what the stand-in writes to its log
// and what test doubles record.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PostedMessage {
    std::uint64_t timeStamp = 0; // FILETIME, 100 ns since 1601, local time
    std::int32_t field1 = 0;
    std::int32_t field2 = 0;
    std::int32_t field3 = 0;
    std::int32_t field4 = 0;
    std::string senderName;
    std::string senderModule;
    std::int16_t field5 = 0;
    std::string messageKey;
    std::uint16_t textsType = 0;       // the VARIANT's type: 0x2008 for an array of strings
    std::int32_t textsLowerBound = 0;
    std::vector<std::string> texts;    // read only from a one-dimensional array of strings
    std::uint16_t flagsType = 0;       // 0x200B for an array of flags
    std::int32_t flagsLowerBound = 0;
    std::vector<std::int16_t> flags;   // read only from a one-dimensional array of flags; -1 true, 0 false
};

// The message as the stand-in writes it, without the line end:
//   time=2006-07-15T10:00:00 key="NextMaintenance" text="July 15, 2006 (Gear oil)"
// (time stamp as posted, in local time; one text="..." per parameter text; a quote, a
// backslash and control characters inside the quotes are escaped as \" \\ \xNN).
std::string FormatMessageLine(const PostedMessage& message);

} // namespace platform
