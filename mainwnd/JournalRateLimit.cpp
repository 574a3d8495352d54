/*
 * Keeps, per kind of change, the times of lines written within the window and what was held back.
 * Admit writes a line while the kind has budget and nothing is pending; otherwise it counts the
 * line under its change. DueSummaries turns each pending batch into one line once budget returns,
 * and forgets quiet kinds. RemainingSummaries empties every batch at the end, whatever the budget.
 */
#include "mainwnd/JournalRateLimit.h"

#include <algorithm>
#include <iterator>

namespace {

// The minutes from the first line held back to now, rounded up, at least one.
std::string SpanText(std::int64_t firstTime, std::int64_t now)
{
    // Rounds up with a floor of one: 61 seconds gives (61 + 59) / 60 = 2 minutes, and 0 seconds
    // gives 1.
    const std::int64_t minutes = std::max<std::int64_t>(1, (now - firstTime + 59) / 60);
    return minutes == 1 ? "minute" : std::to_string(minutes) + " minutes";
}

bool MoreUrgent(platform::JournalPriority a, platform::JournalPriority b)
{
    // A smaller enum value counts as more urgent.
    return static_cast<int>(a) < static_cast<int>(b);
}

} // namespace

bool JournalRateLimit::Admit(const std::string& kind, const std::string& change,
                             platform::JournalPriority priority, const std::string& text, std::int64_t now)
{
    Kind& entry = m_kinds[kind];
    // While lines are held back, new ones join them even with budget free, so the summary comes
    // before anything newer.
    if (HasBudget(entry, now) && entry.heldBack.changes.empty()) {
        entry.written.push_back(now);
        return true;
    }
    HeldBack& held = entry.heldBack;
    if (held.changes.empty()) {
        held.firstTime = now;
        held.priority = priority;
    }
    // Each change is counted once per text, in the order it was first seen.
    const auto counted = std::find_if(held.changes.begin(), held.changes.end(),
                                      [&](const auto& counter) { return counter.first == change; });
    if (counted == held.changes.end())
        held.changes.emplace_back(change, 1);
    else
        ++counted->second;
    if (MoreUrgent(priority, held.priority))
        held.priority = priority;
    held.lastText = text;
    return false;
}

bool JournalRateLimit::HasBudget(Kind& kind, std::int64_t now) const
{
    // A time after now is the clock set back: it counts as gone, so that a clock moved back
    // by an hour does not silence a kind for that hour.
    std::erase_if(kind.written, [&](std::int64_t t) { return t <= now - m_budget.windowSeconds || t > now; });
    // With the default budget, the sixth line within 600 seconds finds no budget.
    return kind.written.size() < m_budget.lines;
}

std::vector<JournalRateLimit::Summary> JournalRateLimit::DueSummaries(std::int64_t now)
{
    std::vector<Summary> due;
    for (auto& [name, kind] : m_kinds) {
        if (kind.heldBack.changes.empty() || !HasBudget(kind, now))
            continue;
        due.push_back(Summed(name, kind.heldBack, now));
        kind.written.push_back(now);
        kind.heldBack = {};
    }
    for (auto entry = m_kinds.begin(); entry != m_kinds.end();) {
        Kind& kind = entry->second;
        // Run for every kind, not only summarised ones, so a kind whose lines aged out counts as
        // quiet.
        HasBudget(kind, now); // drops the lines that left the window
        const bool quiet = kind.written.empty() && kind.heldBack.changes.empty();
        entry = quiet ? m_kinds.erase(entry) : std::next(entry);
    }
    return due;
}

std::vector<JournalRateLimit::Summary> JournalRateLimit::RemainingSummaries(std::int64_t now)
{
    std::vector<Summary> remaining;
    for (auto& [name, kind] : m_kinds) {
        if (kind.heldBack.changes.empty())
            continue;
        remaining.push_back(Summed(name, kind.heldBack, now));
        kind.heldBack = {};
    }
    return remaining;
}

JournalRateLimit::Summary JournalRateLimit::Summed(const std::string& name, const HeldBack& heldBack,
                                                   std::int64_t now)
{
    std::string text;
    for (const auto& [change, count] : heldBack.changes) {
        if (!text.empty())
            text += ", ";
        // For example, "link lost 3 more times".
        text += change + " " + std::to_string(count) + (count == 1 ? " more time" : " more times");
    }
    text += " in the last " + SpanText(heldBack.firstTime, now) + "; the last: " + heldBack.lastText;
    return {name, heldBack.priority, text};
}
