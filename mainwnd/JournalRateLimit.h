#pragma once
// The journal's budget: at most a few lines of one kind of change (the controller's link, one
// file, the store ...) in any window of time, so that a controller that comes and goes every
// poll cannot flood the journal. A line over the budget is held back and counted; once the
// kind has budget again, one line sums up what was held back, naming the last of it, so that
// the journal never ends on a state that is no longer true. Times are handed in, in seconds,
// as the clock seam reads them.

#include "platform/Journal.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class JournalRateLimit {
public:
    struct Budget {
        std::size_t lines = 5; // written lines of one kind ...
        std::int64_t windowSeconds = 600; // ... in any window this long
    };

    // A line that sums up what a kind held back.
    struct Summary {
        std::string kind;
        platform::JournalPriority priority; // the most urgent of the lines held back
        std::string text;
    };

    JournalRateLimit() = default;
    explicit JournalRateLimit(Budget budget) : m_budget(budget) { }

    // True when a line of kind may be written at now, and counts it against the budget.
    // False when the kind's budget is spent: the line (text, and change, the few words that
    // name what happened) is held back for the kind's summary.
    bool Admit(const std::string& kind, const std::string& change, platform::JournalPriority priority,
               const std::string& text, std::int64_t now);

    // The summaries of the kinds that held lines back and have budget again at now, each
    // counted against its kind's budget; every one is handed out once.
    std::vector<Summary> DueSummaries(std::int64_t now);

    // Every summary still held, whatever the budget: the last lines before the program ends.
    std::vector<Summary> RemainingSummaries(std::int64_t now);

    // The kinds the limit keeps anything of. A kind with no line in the window and nothing
    // held back is forgotten at the next DueSummaries, so that kinds named by texts (a file,
    // a reload's words) do not pile up over a run of years.
    std::size_t KindsKept() const { return m_kinds.size(); }

private:
    struct HeldBack {
        std::vector<std::pair<std::string, std::size_t>> changes; // in order of their first line
        platform::JournalPriority priority = platform::JournalPriority::Info;
        std::string lastText;
        std::int64_t firstTime = 0;
    };
    struct Kind {
        std::deque<std::int64_t> written; // times of the lines in the window, oldest first
        HeldBack heldBack;
    };

    bool HasBudget(Kind& kind, std::int64_t now) const;
    static Summary Summed(const std::string& name, const HeldBack& heldBack, std::int64_t now);

    Budget m_budget;
    std::map<std::string, Kind> m_kinds;
};
