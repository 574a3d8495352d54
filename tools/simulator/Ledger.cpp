/*
 * Turns ledger contents into JSON text in two shapes: the whole ledger as one object holding
 * arrays of requests, replies and answers, and single newline-ended event lines for the ledger
 * file. Both shapes use the same per-entry member writers, so an entry's fields are named and
 * ordered alike in either. Folding the event lines in order rebuilds what ToJson prints.
 */
#include "tools/simulator/Ledger.h"

#include <cstdio>
#include <sstream>

namespace simulator {
namespace {

// Six uppercase two-digit hex bytes joined by dashes, 17 characters, which fit the 32-byte buffer
// with its terminator; bytes 0x00 and 0x1A print as "00" and "1A".
std::string MacText(const Identity& identity)
{
    char text[32];
    const auto& m = identity.adapterMac;
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// The high word comes first, each word padded to eight hex digits, so high 0x1 and low 0x2A print
// as "00000001-0000002A".
std::string Iob3Text(const Identity& identity)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08X-%08X", identity.iob3High, identity.iob3Low);
    return text;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// The members of each entry, without the braces: the whole ledger and its event lines
// write them alike.
std::string RequestMembers(const LedgerRequest& r)
{
    std::ostringstream out;
    // Requests carry only the client's sequence and argument; the simulator's own numbering
    // appears in the reply members.
    out << "\"connection\":" << r.connection << ",\"sequence\":" << r.sequence << ",\"argument\":" << r.argument;
    return out.str();
}

std::string ReplyMembers(const LedgerReply& r)
{
    std::ostringstream out;
    out << "\"connection\":" << r.connection << ",\"requestSequence\":" << r.requestSequence
        << ",\"requestArgument\":" << r.requestArgument << ",\"sequence\":" << r.sequence
        << ",\"argument\":" << r.argument << ",\"generatorIndex\":" << r.generatorIndex
        << ",\"recordArgument\":" << r.recordArgument << ",\"robotSerialNumber\":" << r.identity.robotSerialNumber
        << ",\"adapterMac\":\"" << MacText(r.identity) << "\",\"iob3\":\"" << Iob3Text(r.identity)
        << "\",\"atMs\":" << r.time.atMs << ",\"coveredMs\":" << r.time.coveredMs << ",\"fault\":\""
        << FaultName(r.fault) << "\",\"sent\":" << Bool(r.sent) << ",\"acks\":" << r.acks
        << ",\"naks\":" << r.naks;
    return out.str();
}

std::string AnswerMembers(const LedgerAnswer& a)
{
    std::ostringstream out;
    out << "\"connection\":" << a.connection << ",\"type\":\"" << (a.positive ? "ACK" : "NAK")
        << "\",\"sequence\":" << a.sequence << ",\"argument\":" << a.argument << ",\"matched\":" << Bool(a.matched);
    return out.str();
}

// It opens with a comma because ToJson always writes the scalar members before any array. Entries
// are wrapped in braces and separated by commas, and an empty vector gives "[]".
template <typename Entry>
void WriteArray(std::ostringstream& out, const char* name, const std::vector<Entry>& entries,
                std::string (*members)(const Entry&))
{
    out << ",\"" << name << "\":[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << (i ? "," : "") << "{" << members(entries[i]) << "}";
    out << "]";
}

std::string EventLine(const char* event, const std::string& members)
{
    // With empty members no comma is added, so the line is {"event":"x"}. The trailing newline
    // keeps each event on its own line of the file.
    return std::string("{\"event\":\"") + event + "\"" + (members.empty() ? "" : ",") + members + "}\n";
}

} // namespace

std::string Ledger::ToJson() const
{
    std::ostringstream out;
    out << "{\"seed\":" << seed << ",\"values\":\"" << ValueModelName(values) << "\",\"timeLapse\":" << timeLapse
        << ",\"connections\":" << connections;
    WriteArray(out, "requests", requests, RequestMembers);
    WriteArray(out, "replies", replies, ReplyMembers);
    WriteArray(out, "answers", answers, AnswerMembers);
    out << "}";
    return out.str();
}

// "continues" is written only when true, so a file that starts fresh has no such member at all.
std::string StartLine(const LedgerStart& start)
{
    std::ostringstream out;
    out << "\"seed\":" << start.seed << ",\"values\":\"" << ValueModelName(start.values)
        << "\",\"timeLapse\":" << start.timeLapse;
    if (start.continues)
        out << ",\"continues\":true";
    return EventLine("start", out.str());
}

std::string ConnectionLine(int connection)
{
    return EventLine("connection", "\"connection\":" + std::to_string(connection));
}

std::string RequestLine(const LedgerRequest& request) { return EventLine("request", RequestMembers(request)); }

// The reply's place in the ledger, counted from 0, goes before its members, so that later "sent"
// and "answer" lines can refer to it by that number alone.
std::string ReplyLine(std::size_t reply, const LedgerReply& fields)
{
    return EventLine("reply", "\"reply\":" + std::to_string(reply) + "," + ReplyMembers(fields));
}

std::string SentLine(std::size_t reply) { return EventLine("sent", "\"reply\":" + std::to_string(reply)); }

std::string AnswerLine(const LedgerAnswer& answer, std::optional<std::size_t> reply)
{
    // The "reply" member is appended only when the answer matched a sent reply; an unmatched ACK
    // or NAK line has none.
    return EventLine("answer", AnswerMembers(answer) + (reply ? ",\"reply\":" + std::to_string(*reply) : ""));
}

} // namespace simulator
