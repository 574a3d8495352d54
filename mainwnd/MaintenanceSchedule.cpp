#include "mainwnd/MaintenanceSchedule.h"

#include "platform/Clock.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace {

constexpr std::uint32_t kWeek = 604800;
constexpr std::uint32_t kDay = 86400;
constexpr int kReminderWeeks = 6;
constexpr std::size_t kOfficeSwitchCapacity = 32;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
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
