#include "mainwnd/MaintenanceCheck.h"

#include "config/Settings.h"
#include "dataset/DurDataSet.h"
#include "mainwnd/MaintenanceSchedule.h"
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/ProgramEnd.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

constexpr std::uint32_t kInstallationDirCapacity = 260;
constexpr int kNoon = 12;
constexpr char kMessageKey[] = "NextMaintenance";

// Where an item's interval counts from: its last maintenance, or, for an item without one,
// the start of the data set, which begins now if it has not yet.
std::optional<std::uint32_t> CountingStart(const MaintenanceEntry& item, CDurDataSet& dataSet)
{
    if (!item.lastText.empty())
        return LeadingNumber(item.lastText);
    if (dataSet.Block.Started == 0)
        dataSet.MarkStarted();
    return static_cast<std::uint32_t>(dataSet.Block.Started);
}

// Whether the installation is an office one; nothing when its directory cannot be read.
std::optional<bool> ReadOfficeSwitch(const std::string& versionKey)
{
    char installationDir[kInstallationDirCapacity] = {};
    std::uint32_t size = sizeof installationDir;
    if (!CSettings::QueryRegistryValue(versionKey, "InstallationDir", installationDir, size))
        return std::nullopt;
    return IsOfficeInstallation(std::string(installationDir, std::find(installationDir, installationDir + size, '\0')));
}

} // namespace

bool MaintenanceCheck::Run(const MaintenanceSources& sources, CDurDataSet& dataSet, CMSVinterface* messages,
                           MaintenanceCheckReport& report)
{
    // Read as unsigned 32-bit seconds, so that the daily check goes on past 2038.
    const std::int64_t now = platform::CurrentTime64();
    std::tm local{};
    if (now < 0 || now > std::numeric_limits<std::uint32_t>::max() || !platform::ToLocalTime(now, local))
        return false;
    if (!MoveLatch(local.tm_hour))
        return true;
    const std::optional<bool> office = ReadOfficeSwitch(sources.versionKey);
    if (!office)
        return false; // the latch stays due: the next observation tries again

    // From here on a failure waits for the next morning rather than retrying each observation.
    m_latch = MaintenanceLatch::Done;
    const ParameterFile& file = report.file.emplace(ReadParameterFile(sources.parameterFile));
    if (file.verdict == ParameterFileVerdict::Unreadable || file.verdict == ParameterFileVerdict::TooLarge)
        return false;
    report.remindersHeldBack =
        RemindOfDueItems(file, static_cast<std::uint32_t>(now), dataSet, *office ? nullptr : messages, report);
    return true;
}

bool MaintenanceCheck::MoveLatch(int localHour)
{
    if (localHour < kNoon && m_latch == MaintenanceLatch::Idle)
        m_latch = MaintenanceLatch::Due;
    if (localHour >= kNoon && m_latch == MaintenanceLatch::Done)
        m_latch = MaintenanceLatch::Idle;
    return m_latch == MaintenanceLatch::Due;
}

std::size_t MaintenanceCheck::RemindOfDueItems(const ParameterFile& file, std::uint32_t now, CDurDataSet& dataSet,
                                               CMSVinterface* messages, MaintenanceCheckReport& report) const
{
    std::size_t posted = 0;
    std::size_t heldBack = 0;
    for (const MaintenanceEntry& item : file.items) {
        // Posting may wait on the message service: the end of the program is not held back.
        if (platform::EndOfProgramWaiting())
            break;
        const std::optional<std::uint32_t> due = DueOfItem(item, CountingStart(item, dataSet));
        if (!due || !IsReminderDue(now, *due) || !messages)
            continue;
        if (posted == kMostRemindersADay) {
            ++heldBack;
            continue;
        }
        const std::string dueText = platform::FormatLongDate(*due);
        if (messages->PostTkMessage(kMessageKey, item.name, dueText))
            report.posted.push_back(item.name + " (due " + dueText + ")");
        else
            ++report.refusedPosts;
        ++posted;
    }
    return heldBack;
}
