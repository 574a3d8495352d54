#pragma once
// The date rules of the maintenance reminders and the office switch of the controller
// installation; the daily check that applies them is MaintenanceCheck.

#include "mainwnd/ParameterFile.h"
#include "outputs/MaintenanceDueTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// t moved by `months` calendar months in local time, day and time of day kept; a day beyond
// the end of the new month rolls into the next (31 January plus one month is 3 March, or
// 2 March in a leap year); daylight saving is decided for the new date. -1 when the result
// cannot be represented.
std::int64_t AddMonths(std::int64_t t, std::int32_t months);

// True from the due time on, and within the 24 hours that begin exactly one, two, three,
// four, five or six weeks before it. Unsigned, so times beyond 2038 still order correctly.
bool IsReminderDue(std::uint32_t now, std::uint32_t due);

// The unsigned decimal number at the start of text, after optional blanks; what follows
// it is ignored. Nothing when the text does not begin with a number or the number does not
// fit 32 bits: a reminder computed from such a value would be wrong, so its item is skipped.
std::optional<std::uint32_t> LeadingNumber(std::string_view text);

// The due time of an item whose interval counts from countingStart; nothing without a
// counting start, for an item without a usable "RPT", or for a due time beyond the unsigned
// seconds the reminder rule compares.
std::optional<std::uint32_t> DueOfItem(const MaintenanceEntry& item, std::optional<std::uint32_t> countingStart);

// The ini file below the controller installation's directory that holds the office switch;
// appended to the directory as it stands.
inline constexpr char kHardwareIniPath[] = "\\ROBOTER\\INIT\\hw_inf.ini";

// True when the installation in installationDir is marked as an office installation, where
// no reminder is posted: the key "office" of section "Version" holds anything but "false"
// (any case). A missing file, section or key counts as "false".
bool IsOfficeInstallation(const std::string& installationDir);

// The items of the parameter file that have a due time, in file order, with where each
// stands at now; an item without "LastMTC" counts from started. Nothing is posted and nothing
// changes.
std::vector<MaintenanceDueTime> MaintenanceDueTimes(const ParameterFile& file, std::uint32_t started, std::uint32_t now);
