#include "tools/simulator/Ledger.h"

#include <cstdio>
#include <sstream>

namespace simulator {
namespace {

std::string MacText(const Identity& identity)
{
    char text[32];
    const auto& m = identity.adapterMac;
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

std::string Iob3Text(const Identity& identity)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08X-%08X", identity.iob3High, identity.iob3Low);
    return text;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

} // namespace

std::string Ledger::ToJson() const
{
    std::ostringstream out;
    out << "{\"seed\":" << seed << ",\"connections\":" << connections << ",\"requests\":[";
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        out << (i ? "," : "") << "{\"connection\":" << r.connection << ",\"sequence\":" << r.sequence
            << ",\"argument\":" << r.argument << "}";
    }
    out << "],\"replies\":[";
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const auto& r = replies[i];
        out << (i ? "," : "") << "{\"connection\":" << r.connection << ",\"requestSequence\":" << r.requestSequence
            << ",\"requestArgument\":" << r.requestArgument << ",\"sequence\":" << r.sequence
            << ",\"argument\":" << r.argument << ",\"generatorIndex\":" << r.generatorIndex
            << ",\"recordArgument\":" << r.recordArgument << ",\"robotSerialNumber\":" << r.identity.robotSerialNumber
            << ",\"adapterMac\":\"" << MacText(r.identity) << "\",\"iob3\":\"" << Iob3Text(r.identity)
            << "\",\"fault\":\"" << FaultName(r.fault) << "\",\"sent\":" << Bool(r.sent) << ",\"acks\":" << r.acks
            << ",\"naks\":" << r.naks << "}";
    }
    out << "],\"answers\":[";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& a = answers[i];
        out << (i ? "," : "") << "{\"connection\":" << a.connection << ",\"type\":\"" << (a.positive ? "ACK" : "NAK")
            << "\",\"sequence\":" << a.sequence << ",\"argument\":" << a.argument << ",\"matched\":" << Bool(a.matched)
            << "}";
    }
    out << "]}";
    return out.str();
}

} // namespace simulator
