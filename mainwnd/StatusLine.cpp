/*
 * Builds the administrator's one-line status text from a StatusFacts snapshot and keeps that
 * snapshot's list of failing files. StatusLine starts with the controller's state and the time of
 * the last poll. It then appends one clause, each led by "; ", for every problem the facts hold,
 * and always ends with the parameter file clauses; a fact left at zero, false or empty adds
 * nothing. FileFailed and FileWritten are the only members that change the failingFiles list that
 * StatusLine walks. ParameterFileProblem is also declared for callers outside this file.
 */
#include "mainwnd/StatusLine.h"

#include <algorithm>
#include <ctime>

namespace {

// UTC, so that the line reads the same whatever the machine's zone.
std::string UtcText(std::int64_t t)
{
    const std::time_t value = static_cast<std::time_t>(t);
    const std::tm* utc = std::gmtime(&value); // only the main thread formats times
    // gmtime gives null for a time it cannot break down, and the line then shows "?" instead of a
    // date.
    if (utc == nullptr)
        return "?";
    char text[32];
    // Time 0 gives "1970-01-01 00:00:00Z": 20 characters plus the terminator, well within the
    // buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", utc);
    return text;
}

std::string ForeignFileText(const platform::ForeignFile& file)
{
    // Each of the three fates gives its own clause, and only SetAside names the file's new place
    // through ForeignNameOf.
    switch (file.fate) {
    case platform::ForeignFileFate::NotRead:
        return "; " + file.path + " belongs to another account, not read";
    case platform::ForeignFileFate::SetAside:
        return "; " + file.path + " belonged to another account, moved to " + platform::ForeignNameOf(file.path);
    case platform::ForeignFileFate::InTheWay:
        return "; " + file.path + " belongs to another account and cannot be moved, not written";
    }
    // Reached only for a fate value outside the three named ones, which then adds nothing to the
    // line.
    return "";
}

std::string ParameterFileText(const StatusFacts& facts)
{
    const std::string problem = ParameterFileProblem(facts);
    // The problem text has no separator of its own, so "; " is added only when there is a problem.
    std::string text = problem.empty() ? "" : "; " + problem;
    // With 3 reminders held back, this appends "; 3 due reminders not posted, more than" followed
    // by the daily limit and "a day".
    if (facts.remindersHeldBack != 0)
        text += "; " + std::to_string(facts.remindersHeldBack) + " due reminders not posted, more than " +
                std::to_string(kMostRemindersADay) + " a day";
    return text;
}

} // namespace

std::string ParameterFileProblem(const StatusFacts& facts)
{
    const std::string file = "parameter file " + facts.parameterFile;
    // The checks return the first that applies: a file too large was not read at all, one with too
    // many items was read but not used, and skipped names are reported only when neither verdict
    // holds.
    if (facts.parameterFileVerdict == ParameterFileVerdict::TooLarge)
        return file + " not read: larger than " + std::to_string(kLargestParameterFile) + " bytes";
    if (facts.parameterFileVerdict == ParameterFileVerdict::TooManyItems)
        return file + " not used: more than " + std::to_string(kMostMaintenanceItems) + " maintenance items";
    if (facts.maintenanceNamesTooLong != 0)
        return file + ": " + std::to_string(facts.maintenanceNamesTooLong) + " items skipped, names longer than " +
               std::to_string(kLongestMaintenanceName) + " bytes";
    return "";
}

std::string StatusLine(const StatusFacts& facts)
{
    std::string line = "controller " + facts.controller;
    // An unusable address comes before any poll result, because no connection is tried with it.
    if (facts.controllerAddressUnusable)
        line += " unusable: not a dotted IPv4 address, no connection is tried";
    else if (!facts.polled)
        line += " not yet polled";
    else
        line += facts.reachable ? " reachable" : " unreachable";
    // A zero time means no complete poll since start.
    line += facts.lastPollTime != 0 ? "; last poll " + UtcText(facts.lastPollTime) : "; no complete poll yet";
    // A zero start means there is no data set yet, so probation or commitment is reported only for
    // a set that exists.
    if (facts.setStarted != 0)
        line += "; data set started " + UtcText(facts.setStarted) + (facts.setYoung ? ", in probation" : ", committed");
    if (facts.storingFails)
        line += "; records refused: the data set cannot be stored, last write failure " + facts.storeFile +
            " at " + UtcText(facts.storeFailureTime);
    if (facts.rejectingAxisRecords)
        line += "; axis records refused: values not finite or negative weights (" +
            std::to_string(facts.rejectedRecords) + " since start)";
    // One clause per file, in the order FileFailed added them.
    for (const FailingFile& file : facts.failingFiles)
        line += "; last write failure " + file.name + " at " + UtcText(file.lastFailure);
    if (facts.dataDirectoryUnprotected)
        line += "; data directory writable by others without the sticky bit";
    if (!facts.foreignFile.path.empty())
        line += ForeignFileText(facts.foreignFile);
    if (facts.unaskedFrameCloses != 0)
        line += "; " + std::to_string(facts.unaskedFrameCloses) +
                " connections closed: the controller sent frames nobody asked for";
    // The parameter file clauses come last and add nothing when that file kept its bounds and no
    // reminder was held back.
    return line + ParameterFileText(facts);
}

void StatusFacts::FileFailed(const std::string& name, std::int64_t time)
{
    // The lookup by name keeps each file in the list at most once, so a repeated failure only
    // moves the time and the file keeps its place.
    const auto known = std::find_if(failingFiles.begin(), failingFiles.end(),
                                    [&](const FailingFile& file) { return file.name == name; });
    if (known == failingFiles.end())
        failingFiles.push_back({name, time});
    else
        known->lastFailure = time;
}

void StatusFacts::FileWritten(const std::string& name)
{
    // Removes every entry of that name; a name that is not listed leaves the list unchanged.
    std::erase_if(failingFiles, [&](const FailingFile& file) { return file.name == name; });
}
