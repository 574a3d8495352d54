#include "mainwnd/MaintenanceSchedule.h"

#include "mainwnd/MainWnd.h"
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "xml/Markup.h"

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
// Far larger than any real parameter file; a larger one is refused rather than read into
// memory, and left as it is.
constexpr std::size_t kLargestParameterFile = 32u << 20;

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

// The text up to its first zero byte, as the document reader takes it.
std::string_view UpToFirstZero(const std::string& text)
{
    return std::string_view(text.data(), std::min(text.size(), text.find('\0')));
}

// The time the current "Maintenance" child was last serviced; an item without one counts
// from the start of the data set, which begins now if it has not yet.
std::optional<std::uint32_t> LastMaintenance(const CMarkup& document, CDurDataSet& dataSet)
{
    const std::string text = document.GetChildAttribute("LastMTC");
    if (!text.empty())
        return LeadingNumber(text);
    if (dataSet.Block.Started == 0)
        dataSet.MarkStarted();
    return static_cast<std::uint32_t>(dataSet.Block.Started);
}

// The due time of the current "Maintenance" child last serviced at last; nothing for an
// item without a usable "RPT".
std::optional<std::uint32_t> DueOfItem(const CMarkup& document, std::optional<std::uint32_t> last)
{
    const std::string monthsText = document.GetChildAttribute("RPT");
    if (!last || monthsText.empty())
        return std::nullopt;
    const std::optional<std::uint32_t> months = LeadingNumber(monthsText);
    if (!months)
        return std::nullopt;
    return DueTime(*last, *months);
}

// Posts the reminder of the current "Maintenance" child if it is due; messages null means
// nothing is to be posted (an office installation, or no message interface).
void RemindOfItem(const CMarkup& document, CDurDataSet& dataSet, std::uint32_t now, CMSVinterface* messages)
{
    const std::optional<std::uint32_t> due = DueOfItem(document, LastMaintenance(document, dataSet));
    if (!due || !IsReminderDue(now, *due) || !messages)
        return;
    messages->PostTkMessage(kMessageKey, document.GetChildAttribute("Name"), platform::FormatLongDate(*due));
}

// The parameter file at path as a document; false when it cannot be read or is empty.
bool ReadParameterFile(const std::string& path, CMarkup& document)
{
    std::string text;
    if (platform::ReadWholeFile(path, platform::FileRole::Shared, text, kLargestParameterFile + 1)
            != platform::ReadStatus::Ok
        || text.empty() || text.size() > kLargestParameterFile)
        return false;
    document.SetDocument(UpToFirstZero(text)); // a rejected text leaves no element to find
    return true;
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
    CMarkup document;
    if (!ReadParameterFile(m_strPath + m_strParFile, document))
        return false;
    while (document.FindNextChild("Maintenance"))
        RemindOfItem(document, m_dataSet, static_cast<std::uint32_t>(now), office ? nullptr : m_pMsv.get());
    return true;
}

std::vector<MaintenanceDueTime> ReadMaintenanceDueTimes(const std::string& path, std::uint32_t started,
                                                        std::uint32_t now)
{
    std::vector<MaintenanceDueTime> items;
    CMarkup document;
    if (!ReadParameterFile(path, document))
        return items;
    while (document.FindNextChild("Maintenance")) {
        const std::string lastText = document.GetChildAttribute("LastMTC");
        const std::optional<std::uint32_t> last = lastText.empty() ? started : LeadingNumber(lastText);
        const std::optional<std::uint32_t> due = DueOfItem(document, last);
        if (due)
            items.push_back({document.GetChildAttribute("Name"), *due, StandingAt(now, *due)});
    }
    return items;
}
