// The journal tells each change of the service's state once, never a state that stays, and
// holds a flapping kind of change to its budget, summing up what it held back. The facts go
// in as the cycle hands them over; time is the fake clock's.

#include "mainwnd/ServiceJournal.h"
#include "mainwnd/JournalRateLimit.h"
#include "platform/Journal.h"
#include "platform/testing/ClockControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::JournalPriority;

// The fake clock's fixed start time, in seconds like the rate limit's window; every time below
// counts from it, so the window sums come out the same on every run.
constexpr std::int64_t kNow = 1'700'000'000;
const char kController[] = "127.0.0.1:6001";

// --- The rate limit

TEST(JournalRateLimit, HoldsBackWhatPassesTheBudgetAndSumsItUpOnceTheWindowAllows)
{
    // Five lines per kind within any 600 s; the rest of that kind is held back and counted for a
    // summary.
    JournalRateLimit limit({.lines = 5, .windowSeconds = 600});
    int admitted = 0;
    // A controller that comes and goes every 10 s for ten minutes.
    for (int i = 0; i < 60; ++i) {
        // Even passes are the departures: 30 of the 60, at kNow, kNow+20, and so on up to
        // kNow+580.
        const bool away = i % 2 == 0;
        admitted +=
            limit.Admit("controller", away ? "controller became unreachable" : "controller became reachable",
                        away ? JournalPriority::Warning : JournalPriority::Notice,
                        away ? "controller away" : "controller back", kNow + 10 * i);
        // Every call here stays within 600 s of the first admitted line at kNow, so no summary can
        // be due yet.
        EXPECT_TRUE(limit.DueSummaries(kNow + 10 * i).empty()) << "at " << 10 * i << " s: the budget is spent";
    }
    // Only passes 0 to 4 go out. The other 55 are held: 28 odd passes that came back (5, 7, ...,
    // 59) and 27 even ones that went away (6, ..., 58).
    EXPECT_EQ(admitted, 5);
    EXPECT_TRUE(limit.DueSummaries(kNow + 599).empty()) << "the first line is still in the window";

    // At exactly kNow+600 the first admitted line leaves the window, and that frees the summary of
    // the 55 held lines.
    const auto due = limit.DueSummaries(kNow + 600);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].kind, "controller");
    EXPECT_EQ(due[0].priority, JournalPriority::Warning) << "the most urgent of the lines held back";
    EXPECT_EQ(due[0].text,
              "controller became reachable 28 more times, controller became unreachable 27 more times "
              "in the last 10 minutes; the last: controller back");
    // Once the summary is taken, the kind has nothing pending, so the end has nothing left to give
    // either.
    EXPECT_TRUE(limit.DueSummaries(kNow + 600).empty()) << "a summary goes out once";
    EXPECT_TRUE(limit.RemainingSummaries(kNow + 600).empty());
}

TEST(JournalRateLimit, KindsHaveBudgetsOfTheirOwn)
{
    JournalRateLimit limit({.lines = 2, .windowSeconds = 600});
    EXPECT_TRUE(limit.Admit("file a", "a failed", JournalPriority::Error, "a", kNow));
    EXPECT_TRUE(limit.Admit("file a", "a failed", JournalPriority::Error, "a", kNow));
    // The third line of "file a" passes the budget of two. The same call for "file b" at the same
    // time still goes out, so each kind keeps its own count.
    EXPECT_FALSE(limit.Admit("file a", "a failed", JournalPriority::Error, "a", kNow));
    EXPECT_TRUE(limit.Admit("file b", "b failed", JournalPriority::Error, "b", kNow));
}

// A line of a kind with a summary pending never goes out before that summary: the journal
// keeps the order in which things happened.
TEST(JournalRateLimit, ALineWaitsBehindThePendingSummaryOfItsKind)
{
    JournalRateLimit limit({.lines = 1, .windowSeconds = 600});
    EXPECT_TRUE(limit.Admit("store", "failed", JournalPriority::Error, "fails", kNow));
    // With a budget of one, the second line within the window is held back even though its text
    // differs from the first.
    EXPECT_FALSE(limit.Admit("store", "worked", JournalPriority::Notice, "works", kNow + 1));
    // At kNow+700 the first line has left the 600 s window. This line is still held and counted,
    // so the summary sums up both held lines, and nothing comes after it out of order.
    EXPECT_FALSE(limit.Admit("store", "failed", JournalPriority::Error, "fails again", kNow + 700))
        << "held back until its summary is out, though the window has room";
    const auto due = limit.DueSummaries(kNow + 700);
    ASSERT_EQ(due.size(), 1u);
    // The held lines span 700 s, which the summary shows as 12 minutes. "fails again" is named as
    // the last because it is the newest line held back.
    EXPECT_EQ(due[0].text, "worked 1 more time, failed 1 more time in the last 12 minutes; the last: fails again");
}

TEST(JournalRateLimit, AClockSetBackDoesNotSilenceAKind)
{
    JournalRateLimit limit({.lines = 2, .windowSeconds = 600});
    EXPECT_TRUE(limit.Admit("controller", "away", JournalPriority::Warning, "away", kNow));
    EXPECT_TRUE(limit.Admit("controller", "back", JournalPriority::Notice, "back", kNow));
    // Two lines at kNow fill the budget. A line an hour earlier still goes out, because lines that
    // lie ahead of the clock no longer count against the kind.
    EXPECT_TRUE(limit.Admit("controller", "away", JournalPriority::Warning, "away", kNow - 3600))
        << "the lines an hour ahead of the clock no longer count";
}

TEST(JournalRateLimit, KindsThatFellQuietAreForgotten)
{
    JournalRateLimit limit({.lines = 1, .windowSeconds = 600});
    // Each of the 100 kinds gets one line through at kNow, so each one is kept with its window.
    for (int i = 0; i < 100; ++i)
        limit.Admit("file " + std::to_string(i), "fails", JournalPriority::Error, "fails", kNow);
    limit.Admit("file 0", "works", JournalPriority::Notice, "works", kNow + 60);
    limit.DueSummaries(kNow + 60);
    EXPECT_EQ(limit.KindsKept(), 100u) << "forgotten within the window";
    // At kNow+700 the 600 s window of kNow has passed, so the held line of "file 0" is summed up
    // now.
    ASSERT_EQ(limit.DueSummaries(kNow + 700).size(), 1u) << "the held-back line of file 0";
    // The other 99 kinds have had nothing since kNow, 700 s ago, and are dropped. "file 0" stays,
    // because its summary went out at kNow+700.
    EXPECT_EQ(limit.KindsKept(), 1u) << "file 0 wrote its summary within the window";
    limit.DueSummaries(kNow + 1400);
    // At kNow+1400, 700 s have passed since the summary of "file 0", so nothing is left to keep.
    EXPECT_EQ(limit.KindsKept(), 0u);
}

TEST(JournalRateLimit, TheEndTakesEverySummaryWhateverTheBudget)
{
    JournalRateLimit limit({.lines = 1, .windowSeconds = 600});
    limit.Admit("controller", "away", JournalPriority::Warning, "away", kNow);
    limit.Admit("controller", "back", JournalPriority::Notice, "back", kNow + 30);
    ASSERT_TRUE(limit.DueSummaries(kNow + 30).empty());
    // After only 30 s no summary is due, but the end hands over every pending summary whatever its
    // window says.
    const auto remaining = limit.RemainingSummaries(kNow + 30);
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].text, "back 1 more time in the last minute; the last: back");
}

// --- What changed

// The facts of a service that polls its controller without a problem.
StatusFacts Healthy()
{
    // The set started an hour before the clock's fixed time, and robot "4711" is the one the
    // "comes of age" case names.
    StatusFacts facts;
    facts.controller = kController;
    facts.polled = true;
    facts.reachable = true;
    facts.setStarted = kNow - 3600;
    facts.setRobot = "4711";
    return facts;
}

using Step = std::function<void(StatusFacts&)>;

// Each step changes the facts between two observations. kSame shows that the same facts are told
// nothing new.
const Step kSame = [](StatusFacts&) {};
const Step kUnreachable = [](StatusFacts& f) { f.reachable = false; };
const Step kReachable = [](StatusFacts& f) { f.reachable = true; };
const Step kStoreFails = [](StatusFacts& f) {
    f.storingFails = true;
    f.storeFile = "$DURtmp.bin";
};
const Step kRefusing = [](StatusFacts& f) {
    f.refusingReplies = true;
    // Each refusing step adds 7, so three refusing steps sum to the 21 that the store-works line
    // reports.
    f.refusedRecords += 7;
};
const Step kStoreWorks = [](StatusFacts& f) {
    f.storingFails = false;
    f.refusingReplies = false;
};
// The file steps go through StatusFacts' own FileFailed and FileWritten, so each file's state is
// kept by its name.
const Step kExportFails = [](StatusFacts& f) { f.FileFailed("DURexp.xml", kNow); };
const Step kMetricsFails = [](StatusFacts& f) { f.FileFailed("/run/m/voroziver.prom", kNow); };
const Step kExportWorks = [](StatusFacts& f) { f.FileWritten("DURexp.xml"); };
const Step kMetricsWorks = [](StatusFacts& f) { f.FileWritten("/run/m/voroziver.prom"); };
const Step kRejecting = [](StatusFacts& f) {
    f.rejectingAxisRecords = true;
    // Three rejecting steps count 3 rejected records. Only the first of them is told; the count
    // comes back in the line that follows the complete poll.
    ++f.rejectedRecords;
};
const Step kCompletePoll = [](StatusFacts& f) { f.rejectingAxisRecords = false; };
const Step kCommitted = [](StatusFacts& f) { f.setYoung = false; };
const Step kOtherRobot = [](StatusFacts& f) {
    f.setStarted = kNow;
    f.setRobot = "815";
    f.setYoung = true;
};

struct ChangeCase {
    const char* what;
    StatusFacts first; // the facts at the start
    std::vector<Step> steps;
    std::vector<std::string> lines; // after the start line
};

StatusFacts Unpolled()
{
    // Not yet polled, so the first observation tells nothing of the controller. A later step that
    // sets polled decides whether the first line is reachable or unreachable.
    StatusFacts facts = Healthy();
    facts.polled = false;
    facts.reachable = false;
    return facts;
}

StatusFacts AddressUnusable()
{
    StatusFacts facts = Unpolled();
    // With an unusable address, a later poll adds no controller line after the error that the
    // first observation tells.
    facts.controllerAddressUnusable = true;
    return facts;
}

StatusFacts Young()
{
    StatusFacts facts = Healthy();
    facts.setYoung = true;
    return facts;
}

const std::string kAway =
    "<4>controller 127.0.0.1:6001 unreachable: no connection or no reply; polled again and again";
const std::string kBack = "<5>controller 127.0.0.1:6001 reachable";

std::vector<ChangeCase> ChangeCases()
{
    // Unlike the file-level steps, these two only set facts that the Unpolled start leaves false.
    const Step poll = [](StatusFacts& f) { f.polled = true; };
    const Step pollReaching = [](StatusFacts& f) {
        f.polled = true;
        f.reachable = true;
    };
    const Step exportAndMetricsFail = [](StatusFacts& f) {
        kExportFails(f);
        kMetricsFails(f);
    };
    // In each case the first observation comes before any step. Lines listed after the start line
    // are the ones those observations produced, and each line appears only at the step that
    // changed its fact.
    return {
        {"a healthy service is told once", Healthy(), {kSame, kSame, kSame}, {kBack}},
        {"the first poll reaches the controller", Unpolled(), {kSame, pollReaching, kSame}, {kBack}},
        {"the first poll does not", Unpolled(), {poll, kSame}, {kAway}},
        {"the controller goes and comes back",
         Healthy(),
         {kUnreachable, kUnreachable, kSame, kReachable, kReachable},
         {kBack, kAway, kBack}},
        {"an unusable address is told once and no poll is told after it",
         AddressUnusable(),
         {kSame, poll, kSame},
         {"<3>controller 127.0.0.1:6001 unusable: not a dotted IPv4 address, no connection is tried"}},
        {"a store fails, replies are refused, the store works again",
         Healthy(),
         {kStoreFails, kRefusing, kRefusing, kRefusing, kStoreWorks, kSame},
         {kBack,
          "<3>cannot store the data set in $DURtmp.bin: it lives in memory only, and replies are refused (NAK) "
          "until a store succeeds",
          "<4>replies refused (NAK): the data set cannot be stored; the controller keeps their counts",
          "<5>the data set is stored again ($DURtmp.bin)",
          "<5>replies taken over again: 21 refused while the data set could not be stored"}},
        {"two files fail at once, one works again before the other",
         Healthy(),
         {exportAndMetricsFail, kExportFails, kMetricsWorks, kMetricsFails, kExportWorks, kMetricsWorks},
         {kBack, "<3>cannot write DURexp.xml", "<3>cannot write /run/m/voroziver.prom",
          "<5>/run/m/voroziver.prom written again", "<3>cannot write /run/m/voroziver.prom",
          "<5>DURexp.xml written again", "<5>/run/m/voroziver.prom written again"}},
        {"an axis record is refused until a poll completes",
         Healthy(),
         {kRejecting, kRejecting, kRejecting, kCompletePoll, kSame},
         {kBack,
          "<4>axis record refused (NAK): it would put a value that is not finite or a negative weight into the "
          "totals",
          "<5>axis records taken over again: 3 refused"}},
        {"the parameter file breaks its bounds in two ways, then keeps them",
         Healthy(),
         {[](StatusFacts& f) {
              // The file name is set only by this step; the later verdict steps keep it.
              f.parameterFile = "DURpar.xml";
              // The TooLarge and TooManyItems verdicts each give their own line. Read then tells
              // once that the bounds are kept again.
              f.parameterFileVerdict = ParameterFileVerdict::TooLarge;
          },
          kSame, [](StatusFacts& f) { f.parameterFileVerdict = ParameterFileVerdict::TooManyItems; },
          [](StatusFacts& f) { f.parameterFileVerdict = ParameterFileVerdict::Read; }, kSame},
         {kBack, "<4>parameter file DURpar.xml not read: larger than 1048576 bytes",
          "<4>parameter file DURpar.xml not used: more than 256 maintenance items",
          "<5>parameter file DURpar.xml within its bounds again"}},
        {"the set comes of age, then another robot's set is taken up",
         Young(),
         {kSame, kCommitted, kSame, kOtherRobot, kSame},
         {kBack, "<5>data set of robot 4711 committed: its probation is over",
          "<5>data set of robot 815 in use, in probation"}},
    };
}

class JournalOfChanges : public ::testing::Test {
protected:
    // Every test of this fixture runs on the fixed clock, and TearDown hands the clock back, so
    // tests outside the fixture see system time.
    void SetUp() override { platform::FixTime(kNow); }
    void TearDown() override { platform::UseSystemTime(); }

    ServiceJournal Journal()
    {
        // Each line is kept as "<n>" followed by the text, where n is the priority's integer
        // value: 3 for an error, 4 for a warning, 5 for a notice, 6 for info.
        return ServiceJournal([this](JournalPriority priority, const std::string& text) {
            lines.push_back("<" + std::to_string(static_cast<int>(priority)) + ">" + text);
        });
    }

    std::vector<std::string> lines;
};

TEST_F(JournalOfChanges, EachChangeIsToldOnceWithItsPriority)
{
    for (const ChangeCase& c : ChangeCases()) {
        SCOPED_TRACE(c.what);
        // The fixture's lines are shared across cases, so they are cleared before each case builds
        // a fresh journal.
        lines.clear();
        ServiceJournal journal = Journal();
        journal.Started(
            {"1.0.0", "settings file /etc/voroziver/registry.reg", "/var/lib/voroziver/", kController});
        StatusFacts facts = c.first;
        // The first facts are observed before any step, so a case with only kSame steps shows what
        // the start alone tells.
        journal.Observe(facts);
        for (const Step& step : c.steps) {
            step(facts);
            // Five seconds between observations, as between polls; this keeps each case's few
            // lines far inside any rate limit.
            platform::AdvanceTime(5);
            journal.Observe(facts);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(),
                  "<5>started: version 1.0.0, settings file /etc/voroziver/registry.reg, data "
                  "directory /var/lib/voroziver/, controller 127.0.0.1:6001");
        // Everything after the start line must match the case's lines in number and in order.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
    }
}

// Problems present at the start are told at the first step, as they came then.
TEST_F(JournalOfChanges, AProblemThereFromTheStartIsToldAtTheFirstStep)
{
    ServiceJournal journal = Journal();
    journal.Started({"1.0.0", "settings file s", "d/", kController});
    StatusFacts facts = Unpolled();
    // Both problems are already present when the first observation comes, alongside an unpolled
    // controller.
    kStoreFails(facts);
    kMetricsFails(facts);
    journal.Observe(facts);
    // A second observation of the same facts must add nothing, so the count of three proves each
    // problem was told only once.
    journal.Observe(facts);
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 only matches at the start of the string, so this checks the prefix and
    // leaves the rest of the store line free.
    EXPECT_EQ(lines[1].rfind("<3>cannot store the data set in $DURtmp.bin: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "<3>cannot write /run/m/voroziver.prom");
}

// A controller that comes and goes every poll: five lines in ten minutes, then one line that
// sums up the rest and names where it stands; the end sums up what is still held back.
TEST_F(JournalOfChanges, AFlappingControllerIsHeldToItsBudget)
{
    ServiceJournal journal = Journal();
    journal.Started({"1.0.0", "settings file s", "d/", kController});
    StatusFacts facts = Healthy();
    // The first observation at kNow tells the controller reachable; this is the first of its five
    // budgeted lines.
    journal.Observe(facts);
    for (int poll = 0; poll < 120; ++poll) { // ten minutes of 5 s polls
        // Poll 0 also runs at kNow, before time advances. The five lines are therefore at kNow,
        // kNow, kNow+5, kNow+10 and kNow+15; polls 4 to 119 are held: 58 away, 58 back.
        facts.reachable = !facts.reachable;
        journal.Observe(facts);
        platform::AdvanceTime(5);
    }
    ASSERT_EQ(lines.size(), 6u) << "the start line and five of the controller";
    EXPECT_EQ(lines[1], kBack);
    EXPECT_EQ(lines[2], kAway);
    EXPECT_EQ(lines[5], kBack);

    // The loop leaves the clock at kNow+600, so the lines from kNow leave the window and the held
    // summary becomes due on this observation, even with no change.
    journal.Observe(facts); // ten minutes after the first line of the controller
    ASSERT_EQ(lines.size(), 7u);
    // Its priority is a warning, the most urgent of the held lines. It ends with "reachable"
    // because poll 119 brought the controller back.
    EXPECT_EQ(lines[6],
              "<4>controller became unreachable 58 more times, controller became reachable 58 more times in "
              "the last 10 minutes; the last: controller 127.0.0.1:6001 reachable");

    // No time passes in this loop. The first toggle, away, still fits the budget; the other nine
    // are held: 5 back and 4 away.
    for (int poll = 0; poll < 10; ++poll) {
        facts.reachable = !facts.reachable;
        journal.Observe(facts);
    }
    // A note is not counted against the controller's budget, so it goes out between the controller
    // lines.
    journal.Note(JournalPriority::Notice, "settings reloaded");
    // Stopping first hands out the summary still held back, then the stop line itself.
    journal.Stopping(false);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 7, lines.end()),
        (std::vector<std::string>{kAway, "<5>settings reloaded",
                                  "<4>controller became reachable 5 more times, controller became unreachable 4 "
                                  "more times in the last minute; the last: controller 127.0.0.1:6001 reachable",
                                  "<5>stopping"}));
}

TEST_F(JournalOfChanges, RemindersOfOneCheckAreOneLine)
{
    ServiceJournal journal = Journal();
    journal.Started({"1.0.0", "settings file s", "d/", kController});
    std::vector<std::string> reminders;
    for (int i = 1; i <= 10; ++i)
        reminders.push_back("Item " + std::to_string(i) + " (due June 1, 2026)");
    // Of the ten posted reminders, the line names the first eight and counts the rest as "and 2
    // more". The 2 failed ones get a warning line of their own.
    journal.RemindersPosted(reminders, 2);
    // A check that posted nothing and failed nothing adds no line, which is why the count stays at
    // three.
    journal.RemindersPosted({}, 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1],
              "<6>10 maintenance reminders posted: Item 1 (due June 1, 2026); Item 2 (due June 1, 2026); "
              "Item 3 (due June 1, 2026); Item 4 (due June 1, 2026); Item 5 (due June 1, 2026); Item 6 (due "
              "June 1, 2026); Item 7 (due June 1, 2026); Item 8 (due June 1, 2026); and 2 more");
    EXPECT_EQ(lines[2], "<4>2 maintenance reminders not posted: the message service refused them");
}

TEST_F(JournalOfChanges, NothingIsToldBeforeTheStartNorAfterTheStop)
{
    ServiceJournal journal = Journal();
    journal.Observe(Healthy());
    // Stopping before Started tells nothing, which matches the end that follows a refused start.
    journal.Stopping(false); // the end after a refused start
    EXPECT_TRUE(lines.empty());
    journal.Started({"1.0.0", "settings file s", "d/", kController});
    // True makes the stop line an error that says the last save failed.
    journal.Stopping(true);
    // After the stop line nothing more is told, not even an unreachable controller on its first
    // poll.
    journal.Observe(Unpolled());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "<3>stopping: the last save failed; what was taken over since the last store is lost");
}

// --- The line as the Linux journal reads it

TEST(JournalLine, OneLineWithItsPriorityPrefixWhateverTheText)
{
    struct Case {
        JournalPriority priority;
        std::string text;
        std::string bytes;
    };
    // Line breaks, tabs, NUL and DEL become single spaces, so the text always ends up as one line.
    // Bytes from 0x80 up pass as they are, and an empty text still gets its prefix and newline.
    const Case cases[] = {
        {JournalPriority::Error, "cannot write DURexp.xml", "<3>cannot write DURexp.xml\n"},
        {JournalPriority::Warning, "a\nb\rc\td", "<4>a b c d\n"},
        {JournalPriority::Notice, std::string("nul\0end", 7), "<5>nul end\n"},
        {JournalPriority::Info, "del\x7f \xc3\xa4", "<6>del  \xc3\xa4\n"},
        {JournalPriority::Notice, "", "<5>\n"},
    };
    // JournalLineBytes sets the priority in angle brackets ahead of the text and ends it with
    // exactly one newline.
    for (const Case& c : cases)
        EXPECT_EQ(platform::JournalLineBytes(c.priority, c.text), c.bytes);
}

} // namespace
