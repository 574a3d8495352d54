// What the main cycle acknowledges while the data set cannot be stored, and what it keeps
// when the program ends: the controller is told "taken over" only for what a file holds or
// what memory holds until the next store, and the end of the program stores what is left.
// Checked against the simulator's ledger after a restart over the same files.

#include "tests/mainwnd/SimulatorCycleFixture.h"

namespace {

using namespace cycletest;

constexpr int kGoodPolls = 2;
constexpr int kFailingPolls = 4;

// The ledger without the acknowledgements of the replies [first, first + count): what the
// files hold when those records were taken over but lost.
Ledger WithoutAcks(Ledger ledger, std::size_t first, std::size_t count)
{
    for (std::size_t i = first; i < first + count && i < ledger.replies.size(); ++i)
        ledger.replies[i].acks = 0;
    return ledger;
}

enum class Failure { EveryOperation, DiskFull };

void Arm(testsupport::FileFaults& faults, Failure failure)
{
    if (failure == Failure::DiskFull)
        faults.Layer().DiskFullFromByte(0);
    else
        faults.Layer().FailFrom(1);
}

TEST_F(MainCycleAgainstSimulator, WhileStoringFailsRecordsAreRefusedAndARestartFindsEveryAcknowledgedOne)
{
    struct Case {
        const char* what;
        Failure failure;
        bool worksAgainBeforeTheStop; // two more polls with writes working
        bool worksAgainAtTheStop;     // only the last save at the end can store
    };
    const Case cases[] = {
        {"every operation fails until the stop", Failure::EveryOperation, false, false},
        {"the disk is full until the stop", Failure::DiskFull, false, false},
        {"writes work again for the last save", Failure::DiskFull, false, true},
        {"writes work again before the stop", Failure::EveryOperation, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerSimulator controller; // a ledger of this case's own
        ASSERT_TRUE(controller.Start());
        port = controller.Port();
        std::filesystem::remove_all(data.Path());
        std::filesystem::create_directory(data.Path());

        StartCycle(kPollEveryTick);
        Ticks(kGoodPolls);
        {
            testsupport::FileFaults faults;
            Arm(faults, c.failure);
            Ticks(kFailingPolls);
            EXPECT_TRUE(StateLineSays("records refused")) << work->CurrentStatusLine();
            if (c.worksAgainBeforeTheStop) {
                faults.Layer().StopFailing();
                Ticks(2);
                EXPECT_FALSE(StateLineSays("records refused")) << work->CurrentStatusLine();
            } else if (c.worksAgainAtTheStop) {
                faults.Layer().StopFailing();
            }
            EndCycle();
            EXPECT_EQ(work->LastSaveFailed(), !c.worksAgainAtTheStop);
            work.reset();
        }

        // The start's refused identity record, the good polls, the poll whose store failed
        // first (taken over), then the refused ones.
        const std::size_t firstFailing = 1 + kGoodPolls * kRequestsPerPoll;
        const std::size_t refusedEnd = firstFailing + kFailingPolls * kRequestsPerPoll;
        const int pollsAfter = c.worksAgainBeforeTheStop ? 2 : 0;
        const Ledger ledger = LedgerWithAnswers(controller, refusedEnd + pollsAfter * kRequestsPerPoll);
        ASSERT_EQ(ledger.replies.size(), refusedEnd + pollsAfter * kRequestsPerPoll);
        for (std::size_t i = firstFailing; i < firstFailing + kRequestsPerPoll; ++i)
            EXPECT_EQ(ledger.replies[i].acks, 1) << "reply " << i << " of the poll whose store failed first";
        for (std::size_t i = firstFailing + kRequestsPerPoll; i < refusedEnd; ++i) {
            EXPECT_EQ(ledger.replies[i].acks, 0) << "reply " << i << " taken over while storing failed";
            EXPECT_EQ(ledger.replies[i].naks, 1) << "reply " << i;
        }

        StartCycle(kPollEveryTick); // a restart over the same files, writes working
        DataSetBlock expected{};
        MergeAcknowledged(controller, c.worksAgainAtTheStop ? ledger : WithoutAcks(ledger, firstFailing, kRequestsPerPoll),
                          expected);
        EXPECT_EQ(MemoryTotals(), TotalsOf(expected));
        EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));
        EndCycle();
    }
}

// The end of the program stores what a poll cut short left in memory, and writes nothing when
// every record taken over is in the files already.
TEST_F(MainCycleAgainstSimulator, TheEndOfTheProgramStoresWhatOnlyMemoryHolds)
{
    StartCycle(kPollEveryTick);
    Ticks(1);
    sim.InjectFault(Fault(FaultKind::None), 3);
    sim.InjectFault(Fault(FaultKind::WrongArgument));
    Ticks(1); // system record and axes 0 and 1 taken over, then the poll ends
    const Ledger ledger = LedgerWithAnswers(sim, 1 + kRequestsPerPoll + 4);
    DataSetBlock expected{};
    MergeAcknowledged(sim, ledger, expected);
    ASSERT_NE(FileTotals(kTemporaryFile), TotalsOf(expected));

    EndCycle();
    EXPECT_FALSE(work->LastSaveFailed());
    EXPECT_EQ(FileTotals(kTemporaryFile), TotalsOf(expected));

    StartCycle(kPollEveryTick);
    Ticks(1);
    const std::string stored = FileBytes(kTemporaryFile);
    {
        testsupport::FileFaults faults;
        EndCycle();
        EXPECT_EQ(faults.Counted(), 0) << "a stop with nothing new writes nothing";
    }
    EXPECT_FALSE(work->LastSaveFailed());
    EXPECT_EQ(FileBytes(kTemporaryFile), stored);
}

// A change of robot takes up another set. The records of the committed set that only memory
// holds, taken over by a poll whose store failed or that was cut short, go to its files first;
// while they cannot, the change waits and nothing is taken over.
TEST_F(MainCycleAgainstSimulator, ARobotSwapNeverDropsRecordsOfTheSetBeforeIt)
{
    enum class Held { StoreFailed, PollCutShort };
    for (const Held held : {Held::StoreFailed, Held::PollCutShort}) {
        SCOPED_TRACE(held == Held::StoreFailed ? "the poll's store failed" : "the poll was cut short");
        ControllerSimulator controller; // a ledger of this case's own
        ASSERT_TRUE(controller.Start());
        port = controller.Port();
        std::filesystem::remove_all(data.Path());
        std::filesystem::create_directory(data.Path());
        platform::FixTime(kNow);

        StartCycle(kPollEveryTick);
        Ticks(1);
        platform::AdvanceTime(kThreeDays);
        Ticks(1); // robot 4711's set committed
        ASSERT_TRUE(Exists("DURdat.bin"));
        simulator::Identity visitor = controller.GetIdentity();
        visitor.robotSerialNumber = 815;
        {
            testsupport::FileFaults faults;
            if (held == Held::StoreFailed) {
                faults.Layer().FailFrom(1);
                Ticks(1); // taken over, not stored
                controller.SetIdentity(visitor);
                Ticks(2); // refused: the swap waits
                EXPECT_EQ(SerialFieldText(work->DataSet().Block.RobotSerial), "4711");
                faults.Layer().StopFailing();
            } else {
                controller.InjectFault(Fault(FaultKind::None), 3);
                controller.InjectFault(Fault(FaultKind::WrongArgument));
                Ticks(1);
                controller.SetIdentity(visitor);
            }
        }
        Ticks(1); // robot 815's first poll
        EXPECT_EQ(SerialFieldText(work->DataSet().Block.RobotSerial), "815");

        Ledger ledger = controller.GetLedger();
        std::erase_if(ledger.replies, [](const auto& reply) { return reply.identity.robotSerialNumber != 4711; });
        DataSetBlock expected{};
        MergeAcknowledged(controller, ledger, expected);
        EXPECT_EQ(FileTotals("DURdat.bin"), TotalsOf(expected)) << "robot 4711's committed totals";
        EndCycle();
    }
}

} // namespace
