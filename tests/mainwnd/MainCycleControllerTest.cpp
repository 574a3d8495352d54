// The main cycle against the controller simulator over loopback TCP, with the files in a
// directory of the test's own: what a full poll asks for and acknowledges, what it stores,
// and how start, a failing request, a refused connection and suspend and resume end up in
// the data set and its files.

#include "tests/mainwnd/SimulatorCycleFixture.h"

namespace {

using namespace cycletest;

// The value of the sample line that begins with head ("name" or "name{labels}"), as text.
std::string SampleValue(const std::string& file, const std::string& head)
{
    const std::size_t at = file.find("\n" + head + " ");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t from = at + 1 + head.size() + 1;
    return file.substr(from, file.find('\n', from) - from);
}

TEST_F(MainCycleAgainstSimulator, WithTheDefaultTimesTheTenthTickPollsTheController)
{
    StartCycle();
    // The start learned the identity from one record and refused it: it is not merged.
    Ledger ledger = LedgerWithAnswers(sim, 1);
    EXPECT_EQ(RequestedArguments(ledger), std::vector<int>{0});
    EXPECT_FALSE(ledger.answers[0].positive);
    EXPECT_EQ(RobotText(), kRobotText);
    EXPECT_EQ(CabinetText(), kCabinetText);
    EXPECT_EQ(work->DataSet().RobotSerialText, kRobotText);
    EXPECT_TRUE(Exists(kTemporaryFile)) << "the first set begins in the temporary file";
    EXPECT_FALSE(Exists(kExportFile));

    Ticks(9);
    EXPECT_EQ(sim.GetLedger().requests.size(), 1u) << "no poll before the 10th tick";
    EXPECT_FALSE(Exists(kExportFile));

    Ticks(1);
    ledger = LedgerWithAnswers(sim, 1 + kRequestsPerPoll);
    EXPECT_EQ(RequestedArguments(ledger), (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6}));
    for (std::size_t i = 1; i < ledger.answers.size(); ++i) {
        EXPECT_TRUE(ledger.answers[i].positive) << i;
        EXPECT_TRUE(ledger.answers[i].matched) << i;
    }
    EXPECT_EQ(ledger.connections, 1);
    EXPECT_EQ(cycle->steps.observed, (std::vector<int>{5, 10}));
    EXPECT_EQ(cycle->steps.polled, std::vector<int>{10});

    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));
    EXPECT_TRUE(Exists(kExportFile));
    EXPECT_FALSE(Exists("DURdat.bin")) << "a young set is not committed";
}

// Saves cut short by a kill leave temporaries that the next start removes before it saves.
// What the directory refuses to remove stays for a later start; the start goes on.
TEST_F(MainCycleAgainstSimulator, AStartGoesOnWhenALeftoverTemporaryCannotBeRemoved)
{
    struct Case {
        const char* what;
        testsupport::FileFault fault;
        bool dataLeftoverStays;
        bool exportLeftoverStays;
    };
    const Case cases[] = {
        {"no fault", {}, false, false},
        {"the first removal fails", {1, false}, true, false}, // the data file's leftovers go first
        {"every file operation fails", {1, true}, true, true},
    };
    for (const Case& c : cases) {
        const std::string dataLeftover = platform::TemporaryNameBeside(data.File("DURdat.bin"));
        const std::string exportLeftover = platform::TemporaryNameBeside(data.File(kExportFile));
        testsupport::WriteFile(dataLeftover, "partial");
        testsupport::WriteFile(exportLeftover, "partial");
        {
            testsupport::FileFaults faults;
            faults.Inject(c.fault);
            StartCycle();
            EXPECT_EQ(std::filesystem::exists(dataLeftover), c.dataLeftoverStays) << c.what;
            EXPECT_EQ(std::filesystem::exists(exportLeftover), c.exportLeftoverStays) << c.what;
            EXPECT_TRUE(cycle->loop.timerRunning) << c.what;
            EndCycle();
        }
        std::filesystem::remove_all(data.Path());
        std::filesystem::create_directory(data.Path());
    }
}

TEST_F(MainCycleAgainstSimulator, AFailedThirdAxisRequestKeepsTheMergedRecordsForTheNextCompletePoll)
{
    StartCycle(kPollEveryTick);
    const std::string temporaryBefore = FileBytes(kTemporaryFile);
    // System record and axes 0 and 1 answer well; the reply for axis 2 carries another
    // argument, which the client refuses at once.
    sim.InjectFault(Fault(FaultKind::None), 3);
    sim.InjectFault(Fault(FaultKind::WrongArgument));

    Ticks(1);
    Ledger ledger = LedgerWithAnswers(sim, 1 + 4);
    EXPECT_EQ(RequestedArguments(ledger), (std::vector<int>{0, 0, 1, 2, 3})) << "axes 3 to 5 not requested";
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(ledger.replies[i].acks, 1) << i;
    EXPECT_EQ(ledger.replies[4].acks, 0);
    EXPECT_GE(ledger.replies[4].naks, 1);

    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected)) << "system record and axes 0 and 1 merged in memory";
    EXPECT_NE(TotalsOf(expected), TotalsOf(DataSetBlock{})) << "the check compares something";
    EXPECT_EQ(FileBytes(kTemporaryFile), temporaryBefore) << "nothing stored";
    EXPECT_FALSE(Exists(kExportFile)) << "nothing exported";

    Ticks(1);
    ledger = LedgerWithAnswers(sim, 5 + kRequestsPerPoll);
    EXPECT_EQ(ledger.requests.size(), 5u + kRequestsPerPoll);
    expected = {};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected)) << "both polls' acknowledged records stored";
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
    EXPECT_TRUE(Exists(kExportFile));
}

// One reply with a mean that is not a number and a negative weight would poison the axis's
// mean for good; it is refused like a reply that failed its checks, and counted.
TEST_F(MainCycleAgainstSimulator, APoisonedAxisReplyIsRefusedAndNeverReachesTheTotals)
{
    testsupport::TempDir textfiles;
    const std::string metrics = textfiles.File("voroziver.prom");
    StartCycle(kPollEveryTick, testsupport::TextLine("DURmetrics", metrics));
    sim.InjectFault(Fault(FaultKind::None), 3);
    sim.InjectFault(Fault(FaultKind::PoisonedValue));

    Ticks(1);
    Ledger ledger = LedgerWithAnswers(sim, 1 + 4);
    EXPECT_EQ(RequestedArguments(ledger), (std::vector<int>{0, 0, 1, 2, 3})) << "the tick ends at the refusal";
    EXPECT_EQ(ledger.replies[4].acks, 0);
    EXPECT_GE(ledger.replies[4].naks, 1);
    EXPECT_EQ(SampleValue(testsupport::ReadFile(metrics), "voroziver_rejected_axis_records_total"), "1");

    Ticks(2);
    ledger = LedgerWithAnswers(sim, 5 + 2 * kRequestsPerPoll);
    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));
    EXPECT_EQ(FileBytes(kExportFile).find("nan"), std::string::npos);
}

TEST_F(MainCycleAgainstSimulator, AfterCompletePollsTheTotalsAreTheSumOfTheAcknowledgedRecords)
{
    StartCycle(kPollEveryTick);
    constexpr int kPolls = 12; // enough generator indices for carries, zero weights and peaks of either sign
    Ticks(kPolls);
    const Ledger ledger = LedgerWithAnswers(sim, 1 + kPolls * kRequestsPerPoll);
    EXPECT_EQ(ledger.requests.size(), 1u + kPolls * kRequestsPerPoll);
    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
    EXPECT_EQ(ledger.connections, 1) << "the connection stays open from poll to poll";
}

TEST_F(MainCycleAgainstSimulator, ARefusedConnectionIsTriedAgainAtTheNextFullPollOnly)
{
    sim.Stop();
    StartCycle({1, 5, 3}); // full polls at ticks 1, 4, 7
    EXPECT_EQ(RobotText(), "");
    EXPECT_EQ(CabinetText(), "");
    const std::string temporaryBefore = FileBytes(kTemporaryFile);

    Ticks(1); // refused
    EXPECT_EQ(FileBytes(kTemporaryFile), temporaryBefore);
    EXPECT_FALSE(Exists(kExportFile));

    simulator::SimulatorOptions options;
    options.port = port;
    ControllerSimulator again(options);
    ASSERT_TRUE(again.Start());
    Ticks(2);
    EXPECT_EQ(again.GetLedger().connections, 0) << "no attempt between full polls";

    Ticks(1);
    EXPECT_EQ(LedgerWithAnswers(again, kRequestsPerPoll).connections, 1);
    EXPECT_EQ(RobotText(), kRobotText);
    EXPECT_TRUE(Exists(kExportFile));

    Ticks(3);
    const Ledger ledger = LedgerWithAnswers(again, 2 * kRequestsPerPoll);
    EXPECT_EQ(ledger.connections, 1);
    EXPECT_EQ(ledger.requests.size(), 2u * kRequestsPerPoll);
    EXPECT_EQ(cycle->steps.polled, (std::vector<int>{1, 4, 7}));
}

TEST_F(MainCycleAgainstSimulator, AStartWithTheControllerUnreachableKeepsTheStoredTotals)
{
    StartCycle(kPollEveryTick);
    Ticks(2);
    DataSetBlock expected{};
    MergeAcknowledged(sim, LedgerWithAnswers(sim, 1 + 2 * kRequestsPerPoll), expected);
    EndCycle();
    sim.Stop();
    const std::string stored = FileBytes(kTemporaryFile);
    ASSERT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));

    StartCycle(kPollEveryTick);
    EXPECT_EQ(RobotText(), "");
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected)) << "taken up from the temporary file";
    Ticks(1); // refused
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
    EXPECT_EQ(FileBytes(kTemporaryFile), stored);

    // The same controller returns: its records go on top of the stored totals.
    simulator::SimulatorOptions options;
    options.port = port;
    ControllerSimulator again(options);
    ASSERT_TRUE(again.Start());
    Ticks(1);
    MergeAcknowledged(again, LedgerWithAnswers(again, kRequestsPerPoll), expected);
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));
}

TEST_F(MainCycleAgainstSimulator, SuspendSavesTheCommittedSetAndDisconnectsAndTheFullPollAfterResumeReconnects)
{
    StartCycle(kPollEveryTick);
    Ticks(1);
    platform::AdvanceTime(kThreeDays);
    Ticks(1); // commits the set, now past its probation
    ASSERT_TRUE(Exists("DURdat.bin"));
    ASSERT_FALSE(Exists(kTemporaryFile));
    // A poll that ends at the third axis leaves merged records that only memory holds.
    sim.InjectFault(Fault(FaultKind::None), 3);
    sim.InjectFault(Fault(FaultKind::WrongArgument));
    Ticks(1);
    ASSERT_TRUE(work->LinkUp());
    ASSERT_NE(FileTotals("DURdat.bin"), MemoryTotals());

    cycle->cycle.Suspend();
    Ticks(1);
    const std::string block = std::string(reinterpret_cast<const char*>(&work->DataSet().Block), sizeof(DataSetBlock));
    EXPECT_EQ(FileBytes("DURdat.bin"), block);
    EXPECT_EQ(FileBytes("DURdat.bak"), block);
    EXPECT_FALSE(Exists(kTemporaryFile));
    EXPECT_FALSE(work->LinkUp());
    // The refused start record, two complete polls, three records and the refused fourth.
    const std::size_t answersBefore = 1 + 2 * kRequestsPerPoll + 4;
    const std::size_t requestsBefore = LedgerWithAnswers(sim, answersBefore).requests.size();

    cycle->cycle.Resume();
    Ticks(1);
    EXPECT_EQ(sim.GetLedger().requests.size(), requestsBefore) << "no poll on the resume tick";
    EXPECT_FALSE(work->LinkUp());

    Ticks(1);
    const Ledger ledger = LedgerWithAnswers(sim, answersBefore + kRequestsPerPoll);
    EXPECT_EQ(ledger.connections, 2);
    EXPECT_EQ(ledger.requests.size(), requestsBefore + kRequestsPerPoll);
    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    EXPECT_EQ(FileTotals("DURdat.bin"), TotalsOf(expected));
}

TEST_F(MainCycleAgainstSimulator, ASuspendWhileAnotherRobotIsOnProbationKeepsTheCommittedSet)
{
    StartCycle(kPollEveryTick);
    Ticks(1);
    platform::AdvanceTime(kThreeDays);
    Ticks(1); // robot 4711's set committed
    const std::string committed = FileBytes("DURdat.bin");
    ASSERT_EQ(committed.size(), sizeof(DataSetBlock));
    ASSERT_EQ(FileBytes("DURdat.bak"), committed);
    const Totals committedTotals = FileTotals("DURdat.bin");

    simulator::Identity visitor = sim.GetIdentity();
    visitor.robotSerialNumber = 815;
    sim.SetIdentity(visitor);
    Ticks(1); // a new set for robot 815, in the temporary file
    ASSERT_EQ(RobotText(), "815");
    cycle->cycle.Suspend();
    Ticks(1);
    EXPECT_EQ(FileBytes("DURdat.bin"), committed);
    EXPECT_EQ(FileBytes("DURdat.bak"), committed);
    EXPECT_EQ(FileTotals(kTemporaryFile), MemoryTotals()) << "saved where the young set lives";
    EXPECT_FALSE(work->LinkUp());

    // Robot 4711 returns within the probation: its totals are taken up again.
    cycle->cycle.Resume();
    Ticks(1);
    visitor.robotSerialNumber = 4711;
    sim.SetIdentity(visitor);
    const std::size_t repliesBefore = sim.GetLedger().replies.size();
    Ticks(1);
    const Ledger ledger = LedgerWithAnswers(sim, repliesBefore + kRequestsPerPoll);
    DataSetBlock expected{};
    std::memcpy(&expected.System, committedTotals.system.data(), committedTotals.system.size());
    std::memcpy(&expected.Axes, committedTotals.axes.data(), sizeof expected.Axes);
    Ledger lastPoll = ledger;
    lastPoll.replies.erase(lastPoll.replies.begin(), lastPoll.replies.begin() + static_cast<std::ptrdiff_t>(repliesBefore));
    MergeAcknowledged(sim, lastPoll, expected);
    EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
}

TEST_F(MainCycleAgainstSimulator, EachPollTakesTheIdentityOfTheControllerThatAnswered)
{
    StartCycle(kPollEveryTick);
    simulator::Identity other;
    other.robotSerialNumber = -1;
    other.adapterMac = {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    other.iob3High = 0x08070605;
    other.iob3Low = 0x04030201;
    sim.SetIdentity(other);
    Ticks(1);
    EXPECT_EQ(RobotText(), "-1");
    EXPECT_EQ(CabinetText(), "00-0A-1B-2C-3D-4E#08070605-04030201");
    EXPECT_EQ(work->DataSet().RobotSerialText, "-1");
    EXPECT_EQ(work->DataSet().CabinetSerialText, "00-0A-1B-2C-3D-4E#08070605-04030201");
}

TEST(ControllerIdentity, AControllerThatDoesNotAnswerChangesNothing)
{
    SystemRecord record{};
    record.RobotSerialNumber = 0;
    ControllerIdentity identity;
    identity.TakeFrom(record);
    EXPECT_EQ(identity.RobotSerial(), "0");
    EXPECT_EQ(identity.CabinetSerial(), "00-00-00-00-00-00#00000000-00000000");

    CControllerClient notConnected;
    EXPECT_FALSE(identity.AskController(notConnected));
    EXPECT_EQ(identity.RobotSerial(), "0");
    EXPECT_EQ(identity.CabinetSerial(), "00-00-00-00-00-00#00000000-00000000");

    identity.Forget();
    EXPECT_EQ(identity.RobotSerial(), "");
    EXPECT_EQ(identity.CabinetSerial(), "");
}

} // namespace

namespace {

TEST_F(MainCycleAgainstSimulator, TheMetricsFileFollowsEveryPollAndItsFailureDisturbsNothingElse)
{
    testsupport::TempDir textfiles;
    const std::string metrics = textfiles.File("voroziver.prom");
    StartCycle(kPollEveryTick, testsupport::TextLine("DURmetrics", metrics));
    EXPECT_FALSE(std::filesystem::exists(metrics)) << "written by polls only";

    Ticks(1);
    LedgerWithAnswers(sim, 1 + kRequestsPerPoll);
    std::string file = testsupport::ReadFile(metrics);
    EXPECT_EQ(SampleValue(file, "voroziver_polls_total"), "1");
    EXPECT_EQ(SampleValue(file, "voroziver_failed_polls_total"), "0");
    EXPECT_EQ(SampleValue(file, "voroziver_controller_link_up"), "1");
    EXPECT_EQ(SampleValue(file, "voroziver_last_successful_poll_timestamp_seconds"), std::to_string(kNow));
    const std::string robot = "{robot=\"4711\",cabinet=\"" + std::string(kCabinetText) + "\"}";
    const SystemRecord& merged = work->DataSet().Block.System;
    EXPECT_EQ(std::stod(SampleValue(file, "voroziver_robot_ct_seconds_total" + robot)), merged.CT + merged.CTms / 1000.0);

    sim.InjectFault(Fault(FaultKind::WrongArgument));
    platform::FixTime(kNow + 5);
    Ticks(1);
    LedgerWithAnswers(sim, 1 + kRequestsPerPoll + 1); // the refused system record
    file = testsupport::ReadFile(metrics);
    EXPECT_EQ(SampleValue(file, "voroziver_polls_total"), "2");
    EXPECT_EQ(SampleValue(file, "voroziver_failed_polls_total"), "1");
    EXPECT_EQ(SampleValue(file, "voroziver_last_failed_poll_timestamp_seconds"), std::to_string(kNow + 5));
    EXPECT_EQ(SampleValue(file, "voroziver_last_successful_poll_timestamp_seconds"), std::to_string(kNow));

    // With its directory gone the file cannot be written: the poll stores and exports as ever,
    // and the state line names the file.
    std::filesystem::remove_all(textfiles.Path());
    std::filesystem::remove(data.File(kExportFile));
    const std::string temporaryBefore = FileBytes(kTemporaryFile);
    Ticks(1);
    LedgerWithAnswers(sim, 1 + kRequestsPerPoll + 1 + kRequestsPerPoll);
    EXPECT_TRUE(Exists(kExportFile));
    EXPECT_NE(FileBytes(kTemporaryFile), temporaryBefore);
    EXPECT_TRUE(StateLineSays("last write failure " + metrics)) << work->CurrentStatusLine();

    // The poll that could not write the file was counted all the same.
    std::filesystem::create_directory(textfiles.Path());
    Ticks(1);
    LedgerWithAnswers(sim, 1 + kRequestsPerPoll + 1 + 2 * kRequestsPerPoll);
    file = testsupport::ReadFile(metrics);
    EXPECT_EQ(SampleValue(file, "voroziver_polls_total"), "4");
    EXPECT_EQ(SampleValue(file, "voroziver_failed_polls_total"), "1");
}

} // namespace
