/*
 * Turns the cycle's status facts into journal lines, one per change rather than one per poll.
 * Started must come first: until then, and again after Stopping, Observe does nothing. Observe
 * compares each StatusFacts with those of the step before through the Tell methods, and every line
 * passes Write and the rate limit, keyed by its kind. Summaries held back by the limit go out at
 * Observe and Note, and all that remain go out at Stopping. m_refusedBefore and m_rejectedBefore
 * snapshot the counters when refusing begins, so the line at its end counts only that episode.
 */
#include "mainwnd/ServiceJournal.h"

#include "platform/Clock.h"

#include <algorithm>
#include <utility>

namespace {

using platform::JournalPriority;

// Reminders named in the line of one check; the rest are counted, so that a check of many
// items stays one readable line.
constexpr std::size_t kRemindersNamed = 8;

// These kinds are the rate limit's keys. A failing file uses "file NAME", so each file has a kind
// of its own.
const char kControllerKind[] = "controller";
const char kStoreKind[] = "store";
const char kRefusalKind[] = "refused replies";
const char kRejectionKind[] = "refused axis records";
const char kDataSetKind[] = "data set";
const char kExchangeKind[] = "exchange";
const char kReminderKind[] = "reminders";
const char kNoteKind[] = "note";
const char kParameterFileKind[] = "parameter file";

// A file is matched by name alone.
bool Fails(const std::vector<FailingFile>& files, const std::string& name)
{
    return std::any_of(files.begin(), files.end(), [&](const FailingFile& file) { return file.name == name; });
}

std::string JoinedReminders(const std::vector<std::string>& reminders)
{
    std::string text;
    // Example: 11 reminders give the first 8 joined by "; ", then "; and 3 more".
    const std::size_t named = std::min(reminders.size(), kRemindersNamed);
    for (std::size_t i = 0; i < named; ++i)
        text += (i == 0 ? "" : "; ") + reminders[i];
    if (reminders.size() > named)
        text += "; and " + std::to_string(reminders.size() - named) + " more";
    return text;
}

std::string RobotText(const std::string& robot)
{
    // An empty robot name still gives a readable "data set of unknown robot".
    return robot.empty() ? "of unknown robot" : "of robot " + robot;
}

} // namespace

ServiceJournal::ServiceJournal(JournalWriter writer, JournalRateLimit::Budget budget)
    : m_writer(std::move(writer)), m_limit(budget)
{ }

void ServiceJournal::Started(const StartFacts& facts)
{
    m_started = true;
    // Cleared, so a start after Stopping again compares its first step with a problem-free state.
    m_before.reset();
    m_writer(JournalPriority::Notice,
             "started: version " + facts.version + ", " + facts.settingsStore + ", data directory " +
                 facts.dataDirectory + ", controller " + facts.controller);
}

void ServiceJournal::Observe(const StatusFacts& facts)
{
    if (!m_started)
        return;
    // Summaries that have come due go out before this step's lines, so the journal keeps time
    // order.
    WriteDueSummaries();
    // Against the facts of a service without problems at the first step, so that a problem
    // there from the start is told too.
    const StatusFacts before = m_before.value_or(StatusFacts{});
    TellController(before, facts);
    TellStore(before, facts);
    TellRefusals(before, facts);
    TellRejections(before, facts);
    TellFiles(before, facts);
    TellParameterFile(before, facts);
    // On the first step a set's start would differ from the default and look like a new set, so
    // data-set lines begin with the second step.
    if (m_before)
        TellDataSet(before, facts);
    m_before = facts;
}

void ServiceJournal::TellController(const StatusFacts& before, const StatusFacts& now)
{
    // Told once, when the address becomes unusable. While it stays unusable, no reachability line
    // follows.
    if (now.controllerAddressUnusable && !before.controllerAddressUnusable) {
        Write(kControllerKind, "controller address unusable", JournalPriority::Error,
              "controller " + now.controller + " unusable: not a dotted IPv4 address, no connection is tried");
        return;
    }
    // Nothing is told before the first poll. The first poll is always told, reachable or not, and
    // after that only a change in reachability is told.
    if (now.controllerAddressUnusable || !now.polled || (before.polled && before.reachable == now.reachable))
        return;
    if (now.reachable)
        Write(kControllerKind, "controller became reachable", JournalPriority::Notice,
              "controller " + now.controller + " reachable");
    else
        Write(kControllerKind, "controller became unreachable", JournalPriority::Warning,
              "controller " + now.controller + " unreachable: no connection or no reply; polled again and again");
}

void ServiceJournal::TellStore(const StatusFacts& before, const StatusFacts& now)
{
    if (now.storingFails == before.storingFails)
        return;
    if (now.storingFails)
        Write(kStoreKind, "storing the data set failed", JournalPriority::Error,
              "cannot store the data set in " + now.storeFile +
                  ": it lives in memory only, and replies are refused (NAK) until a store succeeds");
    else
        Write(kStoreKind, "the data set was stored again", JournalPriority::Notice,
              "the data set is stored again (" + before.storeFile + ")");
}

void ServiceJournal::TellRefusals(const StatusFacts& before, const StatusFacts& now)
{
    if (now.refusingReplies == before.refusingReplies)
        return;
    if (now.refusingReplies) {
        // The counter when refusing began; the line at its end reports the difference. Example: 40
        // then, 55 at the end gives "15 refused".
        m_refusedBefore = before.refusedRecords;
        Write(kRefusalKind, "replies were refused", JournalPriority::Warning,
              "replies refused (NAK): the data set cannot be stored; the controller keeps their counts");
    } else {
        Write(kRefusalKind, "replies were taken over again", JournalPriority::Notice,
              "replies taken over again: " + std::to_string(now.refusedRecords - m_refusedBefore) +
                  " refused while the data set could not be stored");
    }
}

void ServiceJournal::TellRejections(const StatusFacts& before, const StatusFacts& now)
{
    if (now.rejectingAxisRecords == before.rejectingAxisRecords)
        return;
    if (now.rejectingAxisRecords) {
        m_rejectedBefore = before.rejectedRecords;
        Write(kRejectionKind, "axis records were refused", JournalPriority::Warning,
              "axis record refused (NAK): it would put a value that is not finite or a negative weight into the "
              "totals");
    } else {
        Write(kRejectionKind, "axis records were taken over again", JournalPriority::Notice,
              "axis records taken over again: " + std::to_string(now.rejectedRecords - m_rejectedBefore) +
                  " refused");
    }
}

void ServiceJournal::TellFiles(const StatusFacts& before, const StatusFacts& now)
{
    // New failures are the files missing from before. The files missing from now are the ones that
    // recovered.
    for (const FailingFile& file : now.failingFiles)
        if (!Fails(before.failingFiles, file.name))
            Write("file " + file.name, "writing " + file.name + " failed", JournalPriority::Error,
                  "cannot write " + file.name);
    for (const FailingFile& file : before.failingFiles)
        if (!Fails(now.failingFiles, file.name))
            Write("file " + file.name, file.name + " was written again", JournalPriority::Notice,
                  file.name + " written again");
}

void ServiceJournal::TellParameterFile(const StatusFacts& before, const StatusFacts& now)
{
    const std::string problem = ParameterFileProblem(now);
    // A different problem text counts as a change too, and gives a fresh warning.
    if (problem == ParameterFileProblem(before))
        return;
    if (!problem.empty())
        Write(kParameterFileKind, "the parameter file broke a bound", JournalPriority::Warning, problem);
    else
        Write(kParameterFileKind, "the parameter file kept its bounds", JournalPriority::Notice,
              "parameter file " + now.parameterFile + " within its bounds again");
}

void ServiceJournal::TellDataSet(const StatusFacts& before, const StatusFacts& now)
{
    // While setStarted is 0, no data-set line is written.
    if (now.setStarted == 0)
        return;
    // A different start value means another set. Otherwise only the step from young to not young,
    // the commit, is told.
    if (now.setStarted != before.setStarted)
        Write(kDataSetKind, "another data set was taken up", JournalPriority::Notice,
              "data set " + RobotText(now.setRobot) + " in use" +
                  (now.setYoung ? ", in probation" : ", committed"));
    else if (before.setYoung && !now.setYoung)
        Write(kDataSetKind, "a data set was committed", JournalPriority::Notice,
              "data set " + RobotText(now.setRobot) + " committed: its probation is over");
}

void ServiceJournal::ExchangeRecorded(const std::string& historyFile, const std::string& section,
                                      const std::string& component, const std::string& serialNumber)
{
    Write(kExchangeKind, "an exchange was recorded", JournalPriority::Notice,
          "exchange recorded in " + historyFile + ": " + component + " " + serialNumber + " (" + section + ")");
}

void ServiceJournal::ExchangeNotRecorded(const std::string& historyFile, const std::string& section,
                                         const std::string& component, const std::string& serialNumber)
{
    Write(kExchangeKind, "an exchange was not recorded", JournalPriority::Warning,
          "exchange not recorded: " + historyFile + " is missing, lacks the section " + section +
              " or cannot be edited safely (" + component + " " + serialNumber + ")");
}

void ServiceJournal::RemindersPosted(const std::vector<std::string>& reminders, std::size_t refused)
{
    // Posted and refused reminders are separate lines, each written only when it has something to
    // report.
    if (!reminders.empty())
        Write(kReminderKind, "reminders were posted", JournalPriority::Info,
              std::to_string(reminders.size()) + " maintenance reminders posted: " + JoinedReminders(reminders));
    if (refused != 0)
        Write(kReminderKind, "reminders were not posted", JournalPriority::Warning,
              std::to_string(refused) + " maintenance reminders not posted: the message service refused them");
}

void ServiceJournal::Note(platform::JournalPriority priority, const std::string& text)
{
    // Due summaries go out first, as in Observe.
    WriteDueSummaries();
    Write(kNoteKind, text, priority, text);
}

void ServiceJournal::Stopping(bool lastSaveFailed)
{
    if (!m_started)
        return;
    // Everything the limit still holds goes out regardless of when it would have been due.
    for (const JournalRateLimit::Summary& summary : m_limit.RemainingSummaries(platform::CurrentTime64()))
        m_writer(summary.priority, summary.text);
    if (lastSaveFailed)
        m_writer(JournalPriority::Error,
                 "stopping: the last save failed; what was taken over since the last store is lost");
    else
        m_writer(JournalPriority::Notice, "stopping");
    // From here on, Observe and Stopping do nothing until the next Started.
    m_started = false;
}

void ServiceJournal::Write(const std::string& kind, const std::string& change, platform::JournalPriority priority,
                           const std::string& text)
{
    // A line the limit does not admit is not written here.
    if (m_limit.Admit(kind, change, priority, text, platform::CurrentTime64()))
        m_writer(priority, text);
}

void ServiceJournal::WriteDueSummaries()
{
    for (const JournalRateLimit::Summary& summary : m_limit.DueSummaries(platform::CurrentTime64()))
        m_writer(summary.priority, summary.text);
}
