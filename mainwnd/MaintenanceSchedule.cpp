/*
 * Works out when each maintenance item falls due and whether a reminder belongs to a given moment,
 * and reads the installation's office switch. MaintenanceDueTimes walks the parameter file's items
 * in order and picks each item's counting start: its "LastMTC" number, or started when that
 * attribute is empty. DueOfItem then reads the "RPT" months, and DueTime adds them in local
 * calendar months through AddMonths, dropping any result outside unsigned 32-bit seconds.
 * StandingAt rates each due time against now. IsReminderDue applies a narrower rule of day-long
 * windows for posting.
 */
#include "mainwnd/MaintenanceSchedule.h"

#include "platform/Clock.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Seconds in seven days of 86400 seconds each.
constexpr std::uint32_t kWeek = 604800;
constexpr std::uint32_t kDay = 86400;
// Six weeks, 3,628,800 seconds, fits easily in the unsigned arithmetic below.
constexpr int kReminderWeeks = 6;
constexpr std::size_t kOfficeSwitchCapacity = 32;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // ASCII-only lowering: 'A' + 32 is 'a'; every other byte, non-ASCII ones included, compares as
    // it stands.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    // The sizes are compared first, so the three-iterator std::equal never reads past the end of
    // b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The due time as the unsigned seconds the reminder rule compares; nothing when it lies
// outside that range (not representable, or after 2106), as it cannot be ordered then.
std::optional<std::uint32_t> DueTime(std::uint32_t last, std::uint32_t months)
{
    // AddMonths takes a signed 32-bit count, so a larger interval gives no due time rather than a
    // wrapped one.
    if (months > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const std::int64_t due = AddMonths(last, static_cast<std::int32_t>(months));
    // AddMonths' -1 failure value is caught by the negative test.
    if (due < 0 || due > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(due);
}

// At or past due is Due; otherwise the whole six weeks before it is Upcoming. Example: due - now =
// 3,628,800 is Upcoming, one second more is Scheduled.
MaintenanceStanding StandingAt(std::uint32_t now, std::uint32_t due)
{
    if (now >= due)
        return MaintenanceStanding::Due;
    // The subtraction cannot wrap, as now < due here.
    return due - now <= kReminderWeeks * kWeek ? MaintenanceStanding::Upcoming : MaintenanceStanding::Scheduled;
}

} // namespace

std::optional<std::uint32_t> LeadingNumber(std::string_view text)
{
    std::size_t at = 0;
    // Skips the space and the bytes tab through carriage return, the C locale's blanks.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    // The value is kept in 64 bits and checked after each digit, so it can never overflow:
    // 4294967295 * 10 + 9 still fits. "12 months" gives 12, and "4294967296" gives nothing.
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> DueOfItem(const MaintenanceEntry& item, std::optional<std::uint32_t> countingStart)
{
    // An empty "RPT" is not parsed.
    if (!countingStart || item.monthsText.empty())
        return std::nullopt;
    const std::optional<std::uint32_t> months = LeadingNumber(item.monthsText);
    if (!months)
        return std::nullopt;
    return DueTime(*countingStart, *months);
}

std::int64_t AddMonths(std::int64_t t, std::int32_t months)
{
    std::tm local{};
    // Without local calendar fields there is nothing to shift, so the failure value is returned.
    if (!platform::ToLocalTime(t, local))
        return -1;
    // C++ division truncates toward zero, so a negative index is moved into 0..11 by hand.
    // Example: February (1) minus 3 gives -2, so yearShift 0 and month -2, corrected to November
    // (10) of the year before.
    const std::int64_t monthIndex = static_cast<std::int64_t>(local.tm_mon) + months;
    std::int64_t yearShift = monthIndex / 12;
    std::int64_t month = monthIndex % 12;
    if (month < 0) {
        month += 12;
        --yearShift;
    }
    local.tm_mon = static_cast<int>(month);
    local.tm_year = static_cast<int>(local.tm_year + yearShift); // |yearShift| < 2^28
    // Only the month and year are set. The day and time are left as they were for FromLocalTime to
    // settle.
    return platform::FromLocalTime(local);
}

bool IsReminderDue(std::uint32_t now, std::uint32_t due)
{
    if (now >= due)
        return true;
    // Example: with due D, the first window is [D - 604800, D - 518400), and the last is six weeks
    // before D.
    for (std::uint32_t weeks = 1; weeks <= kReminderWeeks; ++weeks) {
        const std::uint32_t windowStart = due - weeks * kWeek;
        // The window is half-open, so a moment exactly 24 hours after its start falls outside it.
        if (windowStart <= now && now < windowStart + kDay)
            return true;
    }
    return false;
}

bool IsOfficeInstallation(const std::string& installationDir)
{
    // "false" is the default for a missing file, section or key. The value read is bounded by
    // kOfficeSwitchCapacity.
    const std::string office = platform::ReadIniString("Version", "office", "false", kOfficeSwitchCapacity,
                                                       installationDir + kHardwareIniPath);
    return !EqualsIgnoringCase(office, "false");
}

std::vector<MaintenanceDueTime> MaintenanceDueTimes(const ParameterFile& file, std::uint32_t started, std::uint32_t now)
{
    std::vector<MaintenanceDueTime> items;
    for (const MaintenanceEntry& item : file.items) {
        // An empty "LastMTC" counts from started. A non-empty one that does not start with a
        // number gives no counting start, so the item is dropped.
        const std::optional<std::uint32_t> countingStart = item.lastText.empty() ? started : LeadingNumber(item.lastText);
        const std::optional<std::uint32_t> due = DueOfItem(item, countingStart);
        // Items without a due time are left out. The rest keep file order.
        if (due)
            items.push_back({item.name, *due, StandingAt(now, *due)});
    }
    return items;
}
