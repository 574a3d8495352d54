#include "mainwnd/StatusLine.h"

#include <ctime>

namespace {

// UTC, so that the line reads the same whatever the machine's zone.
std::string UtcText(std::int64_t t)
{
    const std::time_t value = static_cast<std::time_t>(t);
    const std::tm* utc = std::gmtime(&value); // only the main thread formats times
    if (utc == nullptr)
        return "?";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", utc);
    return text;
}

} // namespace

std::string StatusLine(const StatusFacts& facts)
{
    std::string line = "controller " + facts.controller;
    if (!facts.polled)
        line += " not yet polled";
    else
        line += facts.reachable ? " reachable" : " unreachable";
    line += facts.lastPollTime != 0 ? "; last poll " + UtcText(facts.lastPollTime) : "; no complete poll yet";
    if (facts.setStarted != 0)
        line += "; data set started " + UtcText(facts.setStarted) + (facts.setYoung ? ", in probation" : ", committed");
    if (facts.storingFails)
        line += "; records refused: the data set cannot be stored";
    if (!facts.lastWriteFailure.empty())
        line += "; last write failure " + facts.lastWriteFailure + " at " + UtcText(facts.lastWriteFailureTime);
    return line;
}
