#pragma once
// What the service tells its journal: one line when its state changes, never one per poll.
// The cycle hands in the facts of the state line after each of its steps; this class compares
// them with the facts it saw before and writes a line for each problem that came or went
// (the controller, the store, refused replies, refused axis records, each file that cannot be
// written, a parameter file over its bounds, the data set begun or committed). Events that leave no state behind (the start, an
// exchange recorded, reminders posted, the stop) are told directly. Every line passes the
// rate limit of its kind; time comes from the clock seam.

#include "mainwnd/JournalRateLimit.h"
#include "mainwnd/StatusLine.h"
#include "platform/Journal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the journal's lines go: the platform's journal in the program.
using JournalWriter = std::function<void(platform::JournalPriority, const std::string&)>;

// What the start line names.
struct StartFacts {
    std::string version;
    std::string settingsStore; // "settings file PATH", as the platform names it
    std::string dataDirectory;
    std::string controller; // host:port
};

class ServiceJournal {
public:
    explicit ServiceJournal(JournalWriter writer, JournalRateLimit::Budget budget = {});

    void Started(const StartFacts& facts);
    // Compares facts with those of the step before and tells every change.
    void Observe(const StatusFacts& facts);
    // One exchange now in the history file.
    void ExchangeRecorded(const std::string& historyFile, const std::string& section, const std::string& component,
                          const std::string& serialNumber);
    // The history file had no place for the exchange: missing, or not safely editable.
    void ExchangeNotRecorded(const std::string& historyFile, const std::string& section,
                             const std::string& component, const std::string& serialNumber);
    // What one daily maintenance check posted ("Name (due Date)" each) and how many posts the
    // message service refused.
    void RemindersPosted(const std::vector<std::string>& reminders, std::size_t refused);
    // A line of another part of the cycle; its text is also what a summary counts.
    void Note(platform::JournalPriority priority, const std::string& text);
    // The last line; what the rate limit still holds goes out before it.
    void Stopping(bool lastSaveFailed);

private:
    void TellController(const StatusFacts& before, const StatusFacts& now);
    void TellStore(const StatusFacts& before, const StatusFacts& now);
    void TellRefusals(const StatusFacts& before, const StatusFacts& now);
    void TellRejections(const StatusFacts& before, const StatusFacts& now);
    void TellFiles(const StatusFacts& before, const StatusFacts& now);
    void TellParameterFile(const StatusFacts& before, const StatusFacts& now);
    void TellDataSet(const StatusFacts& before, const StatusFacts& now);
    // A line of kind through the rate limit; change names it in a summary.
    void Write(const std::string& kind, const std::string& change, platform::JournalPriority priority,
               const std::string& text);
    void WriteDueSummaries();

    JournalWriter m_writer;
    JournalRateLimit m_limit;
    bool m_started = false;
    std::optional<StatusFacts> m_before; // the facts of the step before; none before the start
    std::uint64_t m_refusedBefore = 0; // refused replies counted when refusing began
    std::uint64_t m_rejectedBefore = 0; // rejected axis records counted when rejecting began
};
