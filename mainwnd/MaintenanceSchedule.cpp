#include "mainwnd/MaintenanceSchedule.h"

#include "mainwnd/MainWnd.h"
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/ProgramEnd.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint32_t kWeek = 604800;
constexpr std::uint32_t kDay = 86400;
constexpr int kReminderWeeks = 6;
constexpr std::size_t kOfficeSwitchCapacity = 32;
constexpr std::uint32_t kInstallationDirCapacity = 260;
constexpr int kNoon = 12;
constexpr char kMessageKey[] = "NextMaintenance";

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The unsigned decimal number at the start of text, after optional blanks; what follows
// it is ignored. Nothing when the text does not begin with a number or the number does not
// fit 32 bits: a reminder computed from such a value would be wrong, so its item is skipped.
std::optional<std::uint32_t> LeadingNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The due time as the unsigned seconds the reminder rule compares; nothing when it lies
// outside that range (not representable, or after 2106), as it cannot be ordered then.
std::optional<std::uint32_t> DueTime(std::uint32_t last, std::uint32_t months)
{
    if (months > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const std::int64_t due = AddMonths(last, static_cast<std::int32_t>(months));
    if (due < 0 || due > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(due);
}

// The time an item was last serviced; an item without one counts from the start of the
// data set, which begins now if it has not yet.
std::optional<std::uint32_t> LastMaintenance(const MaintenanceEntry& item, CDurDataSet& dataSet)
{
    if (!item.lastText.empty())
        return LeadingNumber(item.lastText);
    if (dataSet.Block.Started == 0)
        dataSet.MarkStarted();
    return static_cast<std::uint32_t>(dataSet.Block.Started);
}

// The due time of an item last serviced at last; nothing for an item without a usable "RPT".
std::optional<std::uint32_t> DueOfItem(const MaintenanceEntry& item, std::optional<std::uint32_t> last)
{
    if (!last || item.monthsText.empty())
        return std::nullopt;
    const std::optional<std::uint32_t> months = LeadingNumber(item.monthsText);
    if (!months)
        return std::nullopt;
    return DueTime(*last, *months);
}

MaintenanceStanding StandingAt(std::uint32_t now, std::uint32_t due)
{
    if (now >= due)
        return MaintenanceStanding::Due;
    return due - now <= kReminderWeeks * kWeek ? MaintenanceStanding::Upcoming : MaintenanceStanding::Scheduled;
}

} // namespace

std::int64_t AddMonths(std::int64_t t, std::int32_t months)
{
    std::tm local{};
    if (!platform::ToLocalTime(t, local))
        return -1;
    const std::int64_t monthIndex = static_cast<std::int64_t>(local.tm_mon) + months;
    std::int64_t yearShift = monthIndex / 12;
    std::int64_t month = monthIndex % 12;
    if (month < 0) {
        month += 12;
        --yearShift;
    }
    local.tm_mon = static_cast<int>(month);
    local.tm_year = static_cast<int>(local.tm_year + yearShift); // |yearShift| < 2^28
    return platform::FromLocalTime(local);
}

bool IsReminderDue(std::uint32_t now, std::uint32_t due)
{
    if (now >= due)
        return true;
    for (std::uint32_t weeks = 1; weeks <= kReminderWeeks; ++weeks) {
        const std::uint32_t windowStart = due - weeks * kWeek;
        if (windowStart <= now && now < windowStart + kDay)
            return true;
    }
    return false;
}

bool IsOfficeInstallation(const std::string& installationDir)
{
    const std::string office = platform::ReadIniString("Version", "office", "false", kOfficeSwitchCapacity,
                                                       installationDir + kHardwareIniPath);
    return !EqualsIgnoringCase(office, "false");
}

bool CMainWnd::CheckMaintenance()
{
    // Read as unsigned 32-bit seconds, so that the daily check goes on past 2038.
    const std::int64_t now = platform::CurrentTime64();
    std::tm local{};
    if (now < 0 || now > std::numeric_limits<std::uint32_t>::max() || !platform::ToLocalTime(now, local))
        return false;
    if (local.tm_hour < kNoon && m_nMaintenanceLatch == MAINT_IDLE)
        m_nMaintenanceLatch = MAINT_DUE;
    if (local.tm_hour >= kNoon && m_nMaintenanceLatch == MAINT_DONE)
        m_nMaintenanceLatch = MAINT_IDLE;
    if (m_nMaintenanceLatch != MAINT_DUE)
        return true;

    char installationDir[kInstallationDirCapacity] = {};
    std::uint32_t size = sizeof installationDir;
    if (!QueryRegistryValue(m_strVersionKey, "InstallationDir", installationDir, size))
        return false; // the latch stays due: the next observation tries again
    const bool office =
        IsOfficeInstallation(std::string(installationDir, std::find(installationDir, installationDir + size, '\0')));

    // From here on a failure waits for the next morning rather than retrying each observation.
    m_nMaintenanceLatch = MAINT_DONE;
    const ParameterFile file = ReadParameterFile(m_strPath + m_strParFile);
    NoteParameterFile(file);
    if (file.verdict == ParameterFileVerdict::Unreadable || file.verdict == ParameterFileVerdict::TooLarge)
        return false;
    RemindOfDueItems(file.items, static_cast<std::uint32_t>(now), office ? nullptr : m_pMsv.get());
    return true;
}

void CMainWnd::RemindOfDueItems(const std::vector<MaintenanceEntry>& items, std::uint32_t now, CMSVinterface* messages)
{
    std::size_t posted = 0;
    std::size_t heldBack = 0;
    for (const MaintenanceEntry& item : items) {
        // Posting may wait on the message service: the end of the program is not held back.
        if (platform::EndOfProgramWaiting())
            break;
        const std::optional<std::uint32_t> due = DueOfItem(item, LastMaintenance(item, m_dataSet));
        if (!due || !IsReminderDue(now, *due) || !messages)
            continue;
        if (posted == kMostRemindersADay) {
            ++heldBack;
            continue;
        }
        messages->PostTkMessage(kMessageKey, item.name, platform::FormatLongDate(*due));
        ++posted;
    }
    m_status.remindersHeldBack = heldBack;
    m_health.remindersHeldBack += heldBack;
}

std::vector<MaintenanceDueTime> MaintenanceDueTimes(const ParameterFile& file, std::uint32_t started, std::uint32_t now)
{
    std::vector<MaintenanceDueTime> items;
    for (const MaintenanceEntry& item : file.items) {
        const std::optional<std::uint32_t> last = item.lastText.empty() ? started : LeadingNumber(item.lastText);
        const std::optional<std::uint32_t> due = DueOfItem(item, last);
        if (due)
            items.push_back({item.name, *due, StandingAt(now, *due)});
    }
    return items;
}
