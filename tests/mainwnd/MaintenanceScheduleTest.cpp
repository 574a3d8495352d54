// The date rules of the maintenance reminders and the office switch of the installation.

#include "mainwnd/MaintenanceSchedule.h"

#include "platform/Clock.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Seconds in a week (7 × 86400) and in a day.
constexpr std::uint32_t kWeek = 604800;
constexpr std::uint32_t kDay = 86400;

using testsupport::At;
using testsupport::LocalTime;

class BerlinTime : public ::testing::Test {
protected:
    // Fails SetUp when Berlin time cannot be selected, since every expected value assumes that
    // zone.
    void SetUp() override { ASSERT_TRUE(testsupport::UseBerlinTime()) << testsupport::kNotBerlinTime; }
};

struct AddMonthsCase {
    const char* name;
    LocalTime from;
    std::int32_t months;
    LocalTime expected;
};

class AddMonthsTest : public BerlinTime, public ::testing::WithParamInterface<AddMonthsCase> {};

TEST_P(AddMonthsTest, MovesByCalendarMonthsInLocalTime)
{
    EXPECT_EQ(AddMonths(At(GetParam().from), GetParam().months), At(GetParam().expected));
}

// Days past a month's end roll into the next month: 31 January plus one month is 3 March in 2006
// (28 days) but 2 March in 2008 (29 days). The wall-clock hour stays across a summer-time change,
// and negative counts go back.
INSTANTIATE_TEST_SUITE_P(
    Calendar, AddMonthsTest,
    ::testing::Values(
        AddMonthsCase{"EndOfJanuaryInACommonYear", {2006, 1, 31, 10, 0}, 1, {2006, 3, 3, 10, 0}},
        AddMonthsCase{"EndOfJanuaryInALeapYear", {2008, 1, 31, 10, 0}, 1, {2008, 3, 2, 10, 0}},
        AddMonthsCase{"EndOfAugustIntoACommonYear", {2006, 8, 31, 10, 0}, 6, {2007, 3, 3, 10, 0}},
        AddMonthsCase{"EndOfAugustIntoALeapYear", {2007, 8, 31, 10, 0}, 6, {2008, 3, 2, 10, 0}},
        AddMonthsCase{"IntoSummerTimeKeepsTheHour", {2006, 1, 15, 10, 0}, 6, {2006, 7, 15, 10, 0}},
        AddMonthsCase{"IntoWinterTimeKeepsTheHour", {2006, 7, 15, 23, 30}, 4, {2006, 11, 15, 23, 30}},
        AddMonthsCase{"AcrossTheYearEnd", {2006, 12, 15, 8, 0}, 1, {2007, 1, 15, 8, 0}},
        AddMonthsCase{"SeveralYears", {2006, 3, 1, 0, 0}, 30, {2008, 9, 1, 0, 0}},
        AddMonthsCase{"Zero", {2006, 5, 20, 12, 0}, 0, {2006, 5, 20, 12, 0}},
        AddMonthsCase{"BackAcrossTheYearStart", {2006, 1, 15, 10, 0}, -1, {2005, 12, 15, 10, 0}},
        AddMonthsCase{"BackMoreThanAYear", {2006, 2, 15, 10, 0}, -14, {2004, 12, 15, 10, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BerlinTime, ExampleItemFallsDueOnTheFifteenthOfJuly)
{
    const std::int64_t lastMaintenance = At({2006, 1, 15, 10, 0});
    const std::int64_t due = AddMonths(lastMaintenance, 6);
    EXPECT_EQ(due, 1152950400); // 2006-07-15 08:00 UTC
    EXPECT_EQ(due - lastMaintenance, 181 * 86400 - 3600) << "one hour of the interval is lost to summer time";
    EXPECT_EQ(platform::FormatLongDate(due), "July 15, 2006");
    // Six weeks before the due day at 10:00 lies inside a window. The same time a day later does
    // not, because each window lasts one day.
    EXPECT_TRUE(IsReminderDue(static_cast<std::uint32_t>(At({2006, 6, 3, 10, 0})), static_cast<std::uint32_t>(due)));
    EXPECT_FALSE(IsReminderDue(static_cast<std::uint32_t>(At({2006, 6, 4, 10, 0})), static_cast<std::uint32_t>(due)));
}

// A wall time that Berlin skips (the last Sunday of March, 02:00 to 03:00) or has twice (the
// last Sunday of October, 02:00 to 03:00): the runtime picks the offset, and the runtimes
// differ, but the due time is that wall time read with one of the zone's two offsets.
TEST_F(BerlinTime, DueTimeInTheHourSkippedOrRepeatedKeepsItsDay)
{
    constexpr std::int64_t kHour = 3600;
    const struct {
        LocalTime from;
        const char* day;
        std::int64_t asWinterTime; // the wall time at UTC+1
    } cases[] = {
        {{2006, 2, 26, 2, 30}, "March 26, 2006", 1143336600},
        {{2006, 9, 29, 2, 30}, "October 29, 2006", 1162085400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        const std::int64_t due = AddMonths(At(c.from), 1);
        // The due time is the winter reading or one hour earlier (the summer reading), and either
        // gives the right day.
        EXPECT_TRUE(due == c.asWinterTime || due == c.asWinterTime - kHour) << due;
        EXPECT_EQ(platform::FormatLongDate(due), c.day);
    }
}

struct ReminderCase {
    std::int64_t offsetFromDue; // now - due
    bool expected;
};

class IsReminderDueTest : public ::testing::TestWithParam<ReminderCase> {};

TEST_P(IsReminderDueTest, DueTimeAndTheSixWeeklyWindows)
{
    // The example item's due time, as in the test above.
    constexpr std::uint32_t due = 1152950400;
    const auto now = static_cast<std::uint32_t>(due + GetParam().offsetFromDue);
    EXPECT_EQ(IsReminderDue(now, due), GetParam().expected) << "now - due = " << GetParam().offsetFromDue;
}

std::vector<ReminderCase> ReminderCases()
{
    // From the due time on, up to 400 days later, the result is true. Times before it outside the
    // windows are false, and there is no window at seven weeks.
    std::vector<ReminderCase> cases = {
        {0, true}, {1, true}, {400LL * kDay, true}, {-1, false}, {-7LL * kWeek, false},
        {-7LL * kWeek + kDay - 1, false}, {-6LL * kWeek - 1, false},
    };
    // For w = 1 to 6 the window is [due − w weeks, due − w weeks + 1 day). For w = 1, −604800 and
    // −518401 are in, while −604801 and −518400 are out.
    for (std::int64_t weeks = 1; weeks <= 6; ++weeks) {
        const std::int64_t start = -weeks * kWeek;
        cases.push_back({start - 1, false});
        cases.push_back({start, true});
        cases.push_back({start + kDay - 1, true});
        cases.push_back({start + kDay, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, IsReminderDueTest, ::testing::ValuesIn(ReminderCases()));

TEST(IsReminderDueBeyond2038, ComparesUnsigned)
{
    // due is above 2^31, so a signed reading would make it negative. 1000 is long before due and
    // in no window, so the result is false.
    const std::uint32_t due = 0x80000000u + 10 * kWeek;
    EXPECT_TRUE(IsReminderDue(due + 5, due));
    EXPECT_TRUE(IsReminderDue(due - 3 * kWeek, due));
    EXPECT_FALSE(IsReminderDue(due - 3 * kWeek - 1, due));
    EXPECT_FALSE(IsReminderDue(1000, due));
}

// The installation's hw_inf.ini as the controller keeps it, below ROBOTER/INIT.
struct OfficeCase {
    const char* name;
    // The whole file text.
    const char* ini; // null: no file at all
    bool office;
};

class OfficeInstallationTest : public ::testing::TestWithParam<OfficeCase> {
protected:
    // Each test gets its own empty directory as the installation directory.
    testsupport::TempDir installation;
};

TEST_P(OfficeInstallationTest, OnlyFalseInAnyCaseIsNoOfficeInstallation)
{
    // The null case writes no file at all.
    if (GetParam().ini) {
        const std::filesystem::path init = installation.Path() / "ROBOTER" / "INIT";
        std::filesystem::create_directories(init);
        testsupport::WriteFile((init / "hw_inf.ini").string(), GetParam().ini);
    }
    EXPECT_EQ(IsOfficeInstallation(installation.Path().string()), GetParam().office);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OfficeInstallationTest,
    ::testing::Values(
        OfficeCase{"False", "[Version]\noffice=false\n", false},
        OfficeCase{"FalseUpperCase", "[Version]\noffice=FALSE\n", false},
        OfficeCase{"FalseMixedCaseAmongBlanks", "[ version ]\r\n  OFFICE  =  FaLsE  \r\n", false},
        OfficeCase{"True", "[Version]\noffice=TRUE\n", true},
        OfficeCase{"OtherText", "[Version]\noffice=no\n", true},
        OfficeCase{"Empty", "[Version]\noffice=\n", true},
        OfficeCase{"FalseWithAnInlineComment", "[Version]\noffice=false ; installer\n", true},
        OfficeCase{"MissingFile", nullptr, false},
        OfficeCase{"MissingSection", "[Hardware]\noffice=TRUE\n", false},
        OfficeCase{"MissingKey", "[Version]\nofficeMode=TRUE\nversion=5.2\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
