// The program's table of exit statuses is the one source: the manual page's EXIT STATUS, the
// README's table and the unit's intended stops must name the same numbers, so that an
// administrator who looks a status up finds the reason the program meant.

#include "app/StartRefusal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string SourceFile(const std::string& path)
{
    return testsupport::ReadFile(std::string(VZ_SOURCE_DIR) + "/" + path);
}

// The text from the line that begins with heading to the next line that begins with next.
std::string Section(const std::string& text, const std::string& heading, const std::string& next)
{
    const std::size_t start = text.find("\n" + heading);
    if (start == std::string::npos)
        return {};
    const std::size_t end = text.find("\n" + next, start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The number that begins text after prefix; -1 when text does not begin so.
int NumberAfter(const std::string& text, const std::string& prefix)
{
    if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size() ||
        !std::isdigit(static_cast<unsigned char>(text[prefix.size()])))
        return -1;
    return std::stoi(text.substr(prefix.size()));
}

// The statuses of the manual page's list: each is the word after a .TP, in bold.
std::set<int> ManualStatuses(const std::string& section)
{
    std::set<int> statuses;
    const std::vector<std::string> lines = testsupport::Lines(section);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i - 1] != ".TP")
            continue;
        const int status = std::max(NumberAfter(lines[i], ".B "), NumberAfter(lines[i], ".BR "));
        if (status >= 0)
            statuses.insert(status);
    }
    return statuses;
}

// The statuses of a Markdown table's rows whose first cell begins with a number.
std::set<int> TableStatuses(const std::string& section)
{
    std::set<int> statuses;
    for (const std::string& line : testsupport::Lines(section))
        if (const int status = NumberAfter(line, "| "); status >= 0)
            statuses.insert(status);
    return statuses;
}

// The numbers of the unit's setting, which lists them on one line.
std::set<int> UnitStatuses(const std::string& unit, const std::string& setting)
{
    std::set<int> statuses;
    for (const std::string& line : testsupport::Lines(unit)) {
        if (line.rfind(setting + "=", 0) != 0)
            continue;
        std::istringstream words(line.substr(setting.size() + 1));
        for (int status; words >> status;)
            statuses.insert(status);
    }
    return statuses;
}

std::set<int> ProgramStatuses()
{
    std::set<int> statuses;
    for (const ExitStatusMeaning& row : kExitStatusTable)
        statuses.insert(row.status);
    return statuses;
}

TEST(ExitStatusTable, HoldsEveryStatusTheProgramEndsWith)
{
    const StartRefusal refusals[] = {StartRefusal::None,
                                     StartRefusal::Other,
                                     StartRefusal::SettingsUnreadable,
                                     StartRefusal::SettingsFolderMissing,
                                     StartRefusal::LockUnusable,
                                     StartRefusal::SecondInstance,
                                     StartRefusal::RunSwitchOff,
                                     StartRefusal::SettingsUnusable};
    const std::set<int> table = ProgramStatuses();
    for (StartRefusal refusal : refusals)
        EXPECT_EQ(table.count(ExitStatusFor(refusal)), 1u) << ExitStatusFor(refusal);
    EXPECT_EQ(table.count(kExitUsage), 1u);
    EXPECT_EQ(table.count(kExitLastSaveFailed), 1u);
    EXPECT_EQ(table.size(), std::size(kExitStatusTable)) << "a status listed twice";
}

TEST(ExitStatusTable, IsTheManualPagesAndTheReadmes)
{
    const std::string manual = Section(SourceFile("docs/voroziver.8"), ".SH EXIT STATUS", ".SH ");
    ASSERT_FALSE(manual.empty()) << "no EXIT STATUS in the manual page";
    EXPECT_EQ(ManualStatuses(manual), ProgramStatuses()) << manual;

    const std::string readme = Section(SourceFile("README.md"), "## Command line and exit statuses", "## ");
    ASSERT_FALSE(readme.empty()) << "no exit statuses in the README";
    EXPECT_EQ(TableStatuses(readme), ProgramStatuses()) << readme;
}

TEST(ExitStatusTable, TheUnitRestartsWhatARestartCanMendAndCountsOnlyIntendedStopsAsSuccess)
{
    std::set<int> pointless;
    std::set<int> intended;
    for (int i = 0; i <= static_cast<int>(StartRefusal::SettingsUnusable); ++i) {
        const auto refusal = static_cast<StartRefusal>(i);
        if (IsRestartPointless(refusal))
            pointless.insert(ExitStatusFor(refusal));
        if (IsIntendedStop(refusal))
            intended.insert(ExitStatusFor(refusal));
    }
    const std::string unit = SourceFile("packaging/voroziver.service.in");
    EXPECT_EQ(UnitStatuses(unit, "RestartPreventExitStatus"), pointless);
    EXPECT_EQ(UnitStatuses(unit, "SuccessExitStatus"), intended);
}

} // namespace
