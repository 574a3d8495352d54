// The daily maintenance check over a real settings store, a real ini file and parameter file
// in a temporary directory, and a recording message service registered with the system's COM
// runtime, in Berlin time.

#include "tests/config/StoreFile.h"
#include "dataset/DurDataSet.h"
#include "mainwnd/CycleWork.h"
#include "mainwnd/MaintenanceCheck.h"
#include "messages/CMSVinterface.h"
#include "tests/messages/MessageInterfaceFixture.h"
#include "platform/Clock.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/LocalTime.h"
#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::StoreFile;
using testsupport::TempDir;
using Texts = std::vector<std::string>;

using testsupport::At;
using testsupport::LocalTime;

// 15 January 2006, 10:00 in Berlin: the last maintenance of the example item, due six
// months later, on 15 July 2006 at 10:00 (summer time).
constexpr char kJanuary15[] = "1137315600";
// RPT is the interval in months and LastMTC the last service in epoch seconds, the same value as
// kJanuary15.
const std::string kExampleItem = "<Maintenance Name=\"Gear oil A1\" RPT=\"6\" LastMTC=\"1137315600\"/>";
// A reminder's text: the due date in long form, then the item name in brackets.
const std::string kExampleReminder = "July 15, 2006 (Gear oil A1)";

// Wraps the items in a Parameters root element with one newline on each side, the frame that
// DocumentOfSize relies on.
std::string Document(const std::string& items) { return "<Parameters>\n" + items + "\n</Parameters>\n"; }

// Each test gets a recording message service, a file store whose version key holds
// InstallationDir, a parameter file path in its own temporary directory, a check made due and a
// ready message interface.
class MaintenanceCheckTest : public testsupport::MessageInterfaceTest {
protected:
    void SetUp() override
    {
        MessageInterfaceTest::SetUp();
        // After a fatal failure in the base SetUp the service is unusable, so the rest is skipped.
        if (HasFatalFailure())
            return;
        // The service is registered before the store takes the place of the machine's
        // registry on Windows: its class name is found in the machine's registry.
        ASSERT_TRUE(service.Register());
        store.emplace();
        WriteInstallationDir();
        check.MakeDue(); // as the start of the program leaves it
        messages = std::make_unique<CMSVinterface>();
        ASSERT_TRUE(messages->IsReady());
    }
    void TearDown() override
    {
        // The interface is released before the base fixture tears down the service it was created
        // against.
        messages.reset();
        MessageInterfaceTest::TearDown();
    }

    // The check reads InstallationDir from this version key and the items from DURpar.xml in the
    // test's directory.
    MaintenanceSources Sources() const { return {kVersionKey, dir.File("DURpar.xml")}; }

    // Names a directory that need not exist. Only WriteOfficeSwitch creates anything below it.
    std::string InstallationDir() const { return dir.File("robot"); }

    void WriteInstallationDir() const
    {
        // Writes the version key with InstallationDir as its only value. Tests call it again to
        // restore the value after clearing the key.
        store->Write(testsupport::VersionKey("\"InstallationDir\"=" + testsupport::Quoted(InstallationDir()) + "\n"));
    }

    void WriteOfficeSwitch(const std::string& value) const
    {
        // The ini file sits below ROBOTER/INIT of the installation directory, with the office
        // value in its Version section.
        const std::filesystem::path init = std::filesystem::path(InstallationDir()) / "ROBOTER" / "INIT";
        std::filesystem::create_directories(init);
        testsupport::WriteFile((init / "hw_inf.ini").string(), "[Version]\nversion=5.2\noffice=" + value + "\n");
    }

    void WriteParameters(const std::string& content) const { testsupport::WriteFile(dir.File("DURpar.xml"), content); }

    // One check at the given local time, with the latch as the last check left it.
    bool CheckAt(const LocalTime& when)
    {
        // Each call resets the clock and the report but not the latch, so a run of CheckAt calls
        // behaves like the program's successive observations.
        platform::FixTime(At(when));
        report = {};
        return check.Run(Sources(), dataSet, messages.get(), report);
    }

    // The parameter texts of everything posted so far.
    Texts Posted() const
    {
        Texts texts;
        for (const platform::PostedMessage& message : service.posted()) {
            // Every post must use the NextMaintenance key. A post without texts shows as a
            // placeholder, so the comparison fails on it.
            EXPECT_EQ(message.messageKey, "NextMaintenance");
            texts.push_back(message.texts.empty() ? "<no text>" : message.texts[0]);
        }
        return texts;
    }

    static constexpr char kVersionKey[] = "Software\\Orvanta\\Version";

    TempDir dir;
    // Optional so that SetUp decides when it is built. It then lives until the fixture is
    // destroyed.
    std::optional<StoreFile> store;
    MaintenanceCheck check;
    // The check reads Block.Started from this data set and sets it when it is 0.
    CDurDataSet dataSet;
    // Tests may reset this to run the check without an interface.
    std::unique_ptr<CMSVinterface> messages;
    MaintenanceCheckReport report;
};

// A label, the local time of the single check, and whether the example reminder is expected.
struct WindowCase {
    const char* what;
    LocalTime now;
    bool reminded;
};

class ReminderWindowTest : public MaintenanceCheckTest, public ::testing::WithParamInterface<WindowCase> {};

// Each case checks once from a due latch, and the latch ends Done whether or not anything was
// posted.
TEST_P(ReminderWindowTest, TheExampleItemIsRemindedOnlyInsideItsWindows)
{
    WriteParameters(Document(kExampleItem));
    EXPECT_TRUE(CheckAt(GetParam().now));
    EXPECT_EQ(Posted(), GetParam().reminded ? Texts{kExampleReminder} : Texts{});
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Done);
}

// The item is reminded from the due time on, and for one day that starts a whole number of weeks
// earlier, tested here at six, three and one week. 3 June 10:00 is 42 days before 15 July 10:00,
// and both fall in summer time, so no hour moves the edges.
INSTANTIATE_TEST_SUITE_P(
    DueJuly15, ReminderWindowTest,
    ::testing::Values(WindowCase{"BeforeSixWeeksAhead", {2006, 6, 3, 9, 59}, false},
                      WindowCase{"SixWeeksAhead", {2006, 6, 3, 10, 0}, true},
                      WindowCase{"EndOfTheSixWeeksDay", {2006, 6, 4, 9, 59}, true},
                      WindowCase{"AfterTheSixWeeksDay", {2006, 6, 4, 10, 0}, false},
                      WindowCase{"ThreeWeeksAheadInTheAfternoon", {2006, 6, 24, 15, 0}, true},
                      WindowCase{"BetweenTheWindows", {2006, 6, 28, 10, 0}, false},
                      WindowCase{"OneWeekAhead", {2006, 7, 8, 10, 0}, true},
                      WindowCase{"JustBeforeTheDueTime", {2006, 7, 15, 9, 59}, false},
                      WindowCase{"AtTheDueTime", {2006, 7, 15, 10, 0}, true},
                      WindowCase{"LongOverdue", {2008, 2, 1, 8, 0}, true},
                      WindowCase{"BeforeTheLastMaintenance", {2006, 1, 1, 8, 0}, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MaintenanceCheckTest, RemindersGoOnPast2038)
{
    // A stamp in 2040 no longer fits a signed 32-bit value. With RPT 1 the item is due on 1
    // February, and 25 January is one week before.
    const std::string last = std::to_string(At({2040, 1, 1, 10, 0}));
    WriteParameters(Document("<Maintenance Name=\"Brake\" RPT=\"1\" LastMTC=\"" + last + "\"/>"));
    EXPECT_TRUE(CheckAt({2040, 1, 25, 10, 0})); // one week ahead
    EXPECT_EQ(Posted(), Texts{"February 01, 2040 (Brake)"});
}

struct StartedCase {
    const char* what;
    std::int32_t started; // 0: the data set has not begun
    // The Maintenance element, written without LastMTC or with an empty one.
    std::string item;
    LocalTime now;
    Texts reminders;
};

TEST_F(MaintenanceCheckTest, AnItemWithoutLastMaintenanceCountsFromTheDataSetStart)
{
    const std::int32_t january15 = static_cast<std::int32_t>(At({2006, 1, 15, 10, 0}));
    // With Started on 15 January and RPT 1, the item is due on 15 February: it is reminded at that
    // time and a week earlier, and an empty LastMTC counts the same as none. With Started 0 the
    // check sets Started to now, so RPT 0 is due at once and RPT 1 only a month later.
    const StartedCase cases[] = {
        {"counted from Started", january15, "<Maintenance Name=\"Belt\" RPT=\"1\"/>", {2006, 2, 15, 10, 0},
         {"February 15, 2006 (Belt)"}},
        {"an empty LastMTC counts as absent", january15, "<Maintenance Name=\"Belt\" RPT=\"1\" LastMTC=\"\"/>",
         {2006, 2, 8, 10, 0}, {"February 15, 2006 (Belt)"}},
        {"Started set now, so due now", 0, "<Maintenance Name=\"Belt\" RPT=\"0\"/>", {2006, 3, 1, 11, 0},
         {"March 01, 2006 (Belt)"}},
        {"Started set now, due in a month", 0, "<Maintenance Name=\"Belt\" RPT=\"1\"/>", {2006, 3, 1, 11, 0}, {}},
        {"Started set even for an item without interval", 0, "<Maintenance Name=\"Belt\"/>", {2006, 3, 1, 11, 0},
         {}},
    };
    for (const StartedCase& c : cases) {
        // Posts and latch are reset for each case, because the previous case's check left the
        // latch Done.
        service.state().posted.clear();
        check.MakeDue();
        dataSet.Block.Started = c.started;
        WriteParameters(Document(c.item));
        EXPECT_TRUE(CheckAt(c.now)) << c.what;
        EXPECT_EQ(Posted(), c.reminders) << c.what;
        // A nonzero Started is kept, and 0 becomes the check time, even for the item without an
        // interval.
        const std::int32_t expectedStarted = c.started != 0 ? c.started : static_cast<std::int32_t>(At(c.now));
        EXPECT_EQ(dataSet.Block.Started, expectedStarted) << c.what;
    }
}

struct OfficeCase {
    const char* what;
    const char* value; // null: no ini file
    bool reminded;
};

class OfficeSwitchTest : public MaintenanceCheckTest, public ::testing::WithParamInterface<OfficeCase> {};

// 20 July is after the 15 July due time, so any non-office installation is reminded. A false value
// in any case counts as non-office, and so does a missing ini file.
TEST_P(OfficeSwitchTest, OnlyANonOfficeInstallationIsReminded)
{
    if (GetParam().value != nullptr)
        WriteOfficeSwitch(GetParam().value);
    WriteParameters(Document(kExampleItem));
    EXPECT_TRUE(CheckAt({2006, 7, 20, 8, 0}));
    EXPECT_EQ(Posted(), GetParam().reminded ? Texts{kExampleReminder} : Texts{});
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Done);
}

INSTANTIATE_TEST_SUITE_P(Values, OfficeSwitchTest,
                         ::testing::Values(OfficeCase{"False", "false", true}, OfficeCase{"FalseUpper", "FALSE", true},
                                           OfficeCase{"True", "TRUE", false}, OfficeCase{"OtherText", "no", false},
                                           OfficeCase{"NoIniFile", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Without a message interface the check still reads its sources, returns true and closes the latch
// for the day.
TEST_F(MaintenanceCheckTest, WithoutAMessageInterfaceTheCheckRunsAndPostsNothing)
{
    messages.reset();
    WriteParameters(Document(kExampleItem));
    EXPECT_TRUE(CheckAt({2006, 7, 20, 8, 0}));
    EXPECT_EQ(Posted(), Texts{});
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Done);
}

struct Observation {
    LocalTime when;
    MaintenanceLatch latchAfter;
    std::size_t postedAfter;
};

TEST_F(MaintenanceCheckTest, TheLatchChecksOnceADayAfterMidnight)
{
    WriteParameters(Document(kExampleItem));
    // A check leaves the latch Done. An observation at noon or later turns Done into Idle without
    // checking. An Idle latch checks again at the first observation between midnight and noon.
    // Each check posts, since every day here is past 15 July.
    const Observation observations[] = {
        {{2006, 8, 1, 11, 59}, MaintenanceLatch::Done, 1}, // made due at the start: the check runs
        {{2006, 8, 1, 11, 59}, MaintenanceLatch::Done, 1},
        {{2006, 8, 1, 12, 0}, MaintenanceLatch::Idle, 1},
        {{2006, 8, 1, 23, 59}, MaintenanceLatch::Idle, 1},
        {{2006, 8, 2, 0, 0}, MaintenanceLatch::Done, 2}, // the next morning
        {{2006, 8, 2, 9, 0}, MaintenanceLatch::Done, 2},
        {{2006, 8, 2, 14, 0}, MaintenanceLatch::Idle, 2},
        {{2006, 8, 3, 7, 30}, MaintenanceLatch::Done, 3},
    };
    for (const Observation& o : observations) {
        platform::FixTime(At(o.when));
        CheckAt(o.when);
        EXPECT_EQ(check.Latch(), o.latchAfter) << o.when.day << " " << o.when.hour << ":" << o.when.minute;
        EXPECT_EQ(service.posted().size(), o.postedAfter) << o.when.day << " " << o.when.hour << ":" << o.when.minute;
    }
}

TEST_F(MaintenanceCheckTest, AStartInTheAfternoonChecksAtOnceAndThenAfterMidnight)
{
    WriteParameters(Document(kExampleItem));
    // The start left the latch due, so the 15:00 check posts although it is afternoon. At 18:00
    // the latch only turns Idle, and at 00:05 the next day the check runs again.
    EXPECT_TRUE(CheckAt({2006, 8, 1, 15, 0}));
    EXPECT_TRUE(CheckAt({2006, 8, 1, 18, 0}));
    EXPECT_TRUE(CheckAt({2006, 8, 2, 0, 5}));
    EXPECT_EQ(Posted(), (Texts{kExampleReminder, kExampleReminder}));
}

TEST_F(MaintenanceCheckTest, AMissingInstallationDirIsRetriedAtTheNextObservation)
{
    // An empty version key has no InstallationDir. Run fails and keeps the latch Due, so the next
    // observation retries and succeeds once the value is written back.
    store->Write(testsupport::VersionKey(""));
    WriteParameters(Document(kExampleItem));
    EXPECT_FALSE(CheckAt({2006, 8, 1, 9, 0}));
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Due);
    EXPECT_EQ(Posted(), Texts{});

    WriteInstallationDir();
    EXPECT_TRUE(CheckAt({2006, 8, 1, 9, 5}));
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Done);
    EXPECT_EQ(Posted(), Texts{kExampleReminder});
}

TEST_F(MaintenanceCheckTest, AMissingParameterFileWaitsForTheNextMorning)
{
    // A missing parameter file fails the check but still closes it for the day. Run returns true
    // while nothing is due, so the file written later is first read the next morning, after the
    // latch went Idle in the afternoon.
    EXPECT_FALSE(CheckAt({2006, 8, 1, 9, 0}));
    EXPECT_EQ(check.Latch(), MaintenanceLatch::Done);

    WriteParameters(Document(kExampleItem));
    EXPECT_TRUE(CheckAt({2006, 8, 1, 9, 5}));
    EXPECT_TRUE(CheckAt({2006, 8, 1, 13, 0}));
    EXPECT_EQ(Posted(), Texts{});
    EXPECT_TRUE(CheckAt({2006, 8, 2, 1, 0}));
    EXPECT_EQ(Posted(), Texts{kExampleReminder});
}

TEST_F(MaintenanceCheckTest, ItemsWithAnIntervalOrLastMaintenanceThatIsNoNumberAreSkipped)
{
    // Only Maintenance elements directly below the root whose RPT and LastMTC read as in-range
    // numbers give reminders. Leading blanks and text after a number are accepted, and the name's
    // entity is decoded.
    WriteParameters(Document(std::string("<Maintenance Name=\"No interval\" LastMTC=\"") + kJanuary15 + "\"/>\n"
                             "<Maintenance Name=\"Empty interval\" RPT=\"\" LastMTC=\"" + kJanuary15 + "\"/>\n"
                             "<Maintenance Name=\"Word interval\" RPT=\"six\" LastMTC=\"" + kJanuary15 + "\"/>\n"
                             "<Maintenance Name=\"Negative interval\" RPT=\"-6\" LastMTC=\"" + kJanuary15 + "\"/>\n"
                             "<Maintenance Name=\"Huge interval\" RPT=\"99999999999\" LastMTC=\"" + kJanuary15 + "\"/>\n"
                             "<Maintenance Name=\"Word last\" RPT=\"6\" LastMTC=\"x1137315600\"/>\n"
                             "<Maintenance Name=\"Huge last\" RPT=\"6\" LastMTC=\"4294967296\"/>\n"
                             "<Maintenance Name=\"Blank last\" RPT=\"6\" LastMTC=\" \"/>\n"
                             "<Maintenance Name=\"Trailing text &amp; blanks\" RPT=\" 6l\" LastMTC=\"\t1137315600 s\"/>\n"
                             "<Other Name=\"Not an item\" RPT=\"6\" LastMTC=\"" + kJanuary15 + "\"/>\n"
                             "<Group><Maintenance Name=\"Nested\" RPT=\"6\" LastMTC=\"" + kJanuary15 + "\"/></Group>\n" +
                             kExampleItem));
    EXPECT_TRUE(CheckAt({2006, 7, 20, 8, 0}));
    // Reminders follow the order of the items in the file.
    EXPECT_EQ(Posted(), (Texts{"July 15, 2006 (Trailing text & blanks)", kExampleReminder}));
}

struct ContentCase {
    const char* what;
    std::string content;
    bool result;
    Texts reminders;
};

// The example item, padded inside the root element to size bytes in all.
std::string DocumentOfSize(std::size_t size)
{
    // document.size() is the size with no padding, so size must be at least that, and the result
    // is exactly size bytes long.
    const std::string document = Document(kExampleItem);
    return "<Parameters>\n" + kExampleItem + std::string(size - document.size(), ' ') + "\n</Parameters>\n";
}

std::string Items(std::size_t count, const std::string& item)
{
    // count copies of item, each on its own line.
    std::string items;
    for (std::size_t i = 0; i < count; ++i)
        items += item + "\n";
    return items;
}

// An item due at the check of 20 July 2006 whose name is `length` bytes long.
std::string ItemNamed(std::size_t length)
{
    // RPT 6 from 15 January makes the item due on 15 July, five days before the check.
    return "<Maintenance Name=\"" + std::string(length, 'n') + "\" RPT=\"6\" LastMTC=\"1137315600\"/>";
}

TEST_F(MaintenanceCheckTest, AnEmptyOrUnreadableParameterFilePostsNothing)
{
    const std::string notAnItem = "<Other Name=\"x\"/>\n";
    // An empty file fails, while text that is not XML, an open root or a root without items
    // succeeds with nothing posted. Reading stops at the first zero byte, so a leading zero leaves
    // nothing, while a zero after the root keeps the whole document. Name limits count the decoded
    // text, where &amp; becomes one byte.
    const ContentCase cases[] = {
        {"empty file", "", false, {}},
        {"zero byte first", std::string("\0", 1) + Document(kExampleItem), true, {}},
        {"not XML", "Gear oil A1, every 6 months", true, {}},
        {"unterminated root", "<Parameters>\n" + kExampleItem + "\n", true, {}},
        {"no items", Document(""), true, {}},
        {"text ends at the first zero byte", Document(kExampleItem) + std::string("\0<x", 3), true,
         {kExampleReminder}},
        // Larger than any real parameter file: refused unread, however valid.
        {"one byte over the size limit", DocumentOfSize(kLargestParameterFile + 1), false, {}},
        {"32 MiB", DocumentOfSize(32u << 20), false, {}},
        {"at the size limit", DocumentOfSize(kLargestParameterFile), true, {kExampleReminder}},
        // A file with more items than the limit counts as a bad one: none of its items is used.
        {"one item over the limit", Document(Items(kMostMaintenanceItems + 1, ItemNamed(0))), true, {}},
        {"many other elements beside one item", Document(Items(50000, notAnItem) + kExampleItem), true,
         {kExampleReminder}},
        // A name over its limit leaves out its item only.
        {"a name one byte over the limit", Document(ItemNamed(kLongestMaintenanceName + 1) + kExampleItem), true,
         {kExampleReminder}},
        {"a name at the limit", Document(ItemNamed(kLongestMaintenanceName)),  true,
         {"July 15, 2006 (" + std::string(kLongestMaintenanceName, 'n') + ")"}},
        {"a name at the limit once its references are decoded",
         Document("<Maintenance Name=\"" + std::string(kLongestMaintenanceName - 1, 'n') +
                  "&amp;\" RPT=\"6\" LastMTC=\"1137315600\"/>"),
         true, {"July 15, 2006 (" + std::string(kLongestMaintenanceName - 1, 'n') + "&)"}},
    };
    // Each case starts with a due latch and no posts, and every case ends Done whatever Run
    // returns.
    for (const ContentCase& c : cases) {
        service.state().posted.clear();
        check.MakeDue();
        WriteParameters(c.content);
        EXPECT_EQ(CheckAt({2006, 7, 20, 8, 0}), c.result) << c.what;
        EXPECT_EQ(Posted(), c.reminders) << c.what;
        EXPECT_EQ(check.Latch(), MaintenanceLatch::Done) << c.what;
    }
}

// The program's own work over the test's directory, with a metrics file and no controller
// to reach: what a check finds reaches the state line and the metrics.
class WorkOverTheDirectory {
public:
    // Settings start from defaults kept in range and point at the test directory, a loopback host
    // and the metrics file; then the subsystems start.
    explicit WorkOverTheDirectory(const TempDir& dir) : m_metrics(dir.File("voroziver.prom"))
    {
        CSettings settings;
        settings.ResetSettings();
        settings.ApplyDefaultSettings();
        settings.KeepTimesInRange();
        settings.m_strVersionKey = "Software\\Orvanta\\Version";
        settings.m_strPath = dir.DirWithSlash();
        settings.m_strHost = "127.0.0.1";
        settings.m_nPort = 1; // refused at once
        settings.m_strMetricsFile = m_metrics;
        work.StartSubsystems(settings);
    }
    // Releases what the constructor started, so a later program over the same directory starts
    // fresh.
    ~WorkOverTheDirectory() { work.ReleaseSubsystems(); }

    // An observation of the cycle at the given local time; forced, as after a resume.
    void ObserveAt(const LocalTime& when, bool forced = false)
    {
        platform::FixTime(At(when));
        work.ObserveMaintenance(forced);
    }
    bool StateLineSays(const std::string& text) { return work.CurrentStatusLine().find(text) != std::string::npos; }
    // A sample of the metrics file as a (failing) poll writes it.
    std::string Metric(const std::string& name)
    {
        // Polls first so the metrics file is freshly written; the poll fails because nothing
        // listens on the port.
        work.PollController();
        const std::string file = testsupport::ReadFile(m_metrics);
        const std::size_t at = file.find("\n" + name + " ");
        if (at == std::string::npos)
            return "(none)";
        // Skips the newline, the name and the space. For name "x" in "\nx 1\n", at is 0, from is 3
        // and the value is "1".
        const std::size_t from = at + 1 + name.size() + 1;
        return file.substr(from, file.find('\n', from) - from);
    }

    CycleWork work;

private:
    std::string m_metrics;
};

TEST_F(MaintenanceCheckTest, TheStartAndEveryResumeCheckWhateverTheTimeOfDay)
{
    // The start made the check due, so the 15:00 observation posts despite the afternoon and 16:00
    // posts nothing. The forced observation at 17:00 posts again, and 18:00 posts nothing.
    WriteParameters(Document(kExampleItem));
    WorkOverTheDirectory program(dir);
    program.ObserveAt({2006, 7, 20, 15, 0}); // the first observation after the start
    program.ObserveAt({2006, 7, 20, 16, 0});
    EXPECT_EQ(Posted(), Texts{kExampleReminder});
    program.ObserveAt({2006, 7, 20, 17, 0}, true);
    program.ObserveAt({2006, 7, 20, 18, 0});
    EXPECT_EQ(Posted(), (Texts{kExampleReminder, kExampleReminder}));
}

TEST_F(MaintenanceCheckTest, ADayPostsAtMostItsLimitOfRemindersAndSaysHowManyWait)
{
    // 36 items more than a day may post. The state line counts those held back, and after two days
    // the held-back total is 2 × 36 = 72.
    constexpr std::size_t kDue = kMostRemindersADay + 36;
    WriteParameters(Document(Items(kDue, kExampleItem)));
    WorkOverTheDirectory program(dir);
    program.ObserveAt({2006, 7, 20, 8, 0});
    EXPECT_EQ(Posted().size(), kMostRemindersADay);
    EXPECT_TRUE(program.StateLineSays("; 36 due reminders not posted, more than 64 a day"))
        << program.work.CurrentStatusLine();

    // The next day's check posts the limit again: every item stays due until it is serviced.
    program.ObserveAt({2006, 7, 20, 14, 0});
    program.ObserveAt({2006, 7, 21, 8, 0});
    EXPECT_EQ(Posted().size(), 2 * kMostRemindersADay);
    EXPECT_EQ(program.Metric("voroziver_reminders_held_back_total"), "72");

    // Back within the limit, the state line no longer mentions it.
    WriteParameters(Document(kExampleItem));
    program.ObserveAt({2006, 7, 21, 14, 0});
    program.ObserveAt({2006, 7, 22, 8, 0});
    EXPECT_FALSE(program.StateLineSays("reminders")) << program.work.CurrentStatusLine();
}

struct OverLimitCase {
    const char* what;
    std::string content;
    const char* stateLine;
};

TEST_F(MaintenanceCheckTest, AParameterFileOverALimitIsToldInTheStateLine)
{
    // Each over-limit file gets its own program, whose start makes the check due. The over-limit
    // metric reads 1 after each of these files, and 0, with no parameter-file note, after a good
    // file.
    const OverLimitCase cases[] = {
        {"too large", DocumentOfSize(kLargestParameterFile + 1),
         "; parameter file DURpar.xml not read: larger than 1048576 bytes"},
        {"too many items", Document(Items(kMostMaintenanceItems + 1, kExampleItem)),
         "; parameter file DURpar.xml not used: more than 256 maintenance items"},
        {"names too long", Document(Items(2, ItemNamed(kLongestMaintenanceName + 1)) + kExampleItem),
         "; parameter file DURpar.xml: 2 items skipped, names longer than 256 bytes"},
    };
    for (const OverLimitCase& c : cases) {
        WriteParameters(c.content);
        WorkOverTheDirectory program(dir); // its start makes the check due
        program.ObserveAt({2006, 7, 20, 8, 0});
        EXPECT_TRUE(program.StateLineSays(c.stateLine)) << c.what << ": " << program.work.CurrentStatusLine();
        EXPECT_EQ(program.Metric("voroziver_parameter_file_over_limit"), "1") << c.what;
    }
    WriteParameters(Document(kExampleItem));
    WorkOverTheDirectory program(dir);
    program.ObserveAt({2006, 7, 20, 8, 0});
    EXPECT_FALSE(program.StateLineSays("parameter file")) << program.work.CurrentStatusLine();
    EXPECT_EQ(program.Metric("voroziver_parameter_file_over_limit"), "0");
}

} // namespace
