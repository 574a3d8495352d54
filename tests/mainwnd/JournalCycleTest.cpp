// The journal of the main cycle against the simulator over loopback: the controller goes and
// comes back, the data directory and the metrics folder go and come back, a set is committed
// and another robot's exchange recorded; each change is one line, in order, and the polls
// between add none: a thousand in each state the service may stay in for long (healthy, the
// controller away, nothing writable), fewer between the others, as each healthy poll stores
// the set durably (and the Windows suite runs under Wine, its time bounded per test). The state line names every problem there is, and none that went away.

#include "tests/mainwnd/SimulatorCycleFixture.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace cycletest;

constexpr int kPollsInAState = 1000;
constexpr int kPollsBetweenChanges = 50;

const char kHistory[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        "<DURrpl>\n  <Robot>\n  </Robot>\n  <Cabinet>\n  </Cabinet>\n</DURrpl>\n";

class JournalOfTheCycle : public MainCycleAgainstSimulator {
protected:
    // The cycle over a controller of the test's own, with a metrics file and an exchange
    // history; the start line is checked and taken off the journal.
    void Start()
    {
        controller = std::make_unique<ControllerSimulator>();
        ASSERT_TRUE(controller->Start());
        port = controller->Port();
        testsupport::WriteFile(data.File("DURrpl.xml"), kHistory);
        StartCycle(kPollEveryTick, testsupport::TextLine("DURmetrics", metrics));
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].rfind("<5>started: version ", 0), 0u) << journal[0];
        EXPECT_NE(journal[0].find(", data directory " + data.DirWithSlash() + ", controller " + Controller()),
                  std::string::npos)
            << journal[0];
        journal.clear();
    }

    // The polls between two changes; the lines they added.
    std::vector<std::string> Polls(int count = kPollsBetweenChanges)
    {
        const std::size_t before = journal.size();
        const auto started = std::chrono::steady_clock::now();
        Ticks(count);
        pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        polls += count;
        return std::vector<std::string>(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
    }

    // The end of the program: its one line.
    std::vector<std::string> Stop()
    {
        const std::size_t before = journal.size();
        EndCycle();
        std::printf("[ figures  ] journal of the cycle: %zu lines for %d polls in %.1f s\n", journal.size(), polls,
                    pollSeconds);
        return std::vector<std::string>(journal.begin() + static_cast<std::ptrdiff_t>(before), journal.end());
    }

    std::string Controller() const { return "127.0.0.1:" + std::to_string(port); }

    testsupport::TempDir textfiles;
    const std::string metrics = textfiles.File("voroziver.prom");
    std::unique_ptr<ControllerSimulator> controller;
    double pollSeconds = 0;
    int polls = 0;
};

using Lines = std::vector<std::string>;

TEST_F(JournalOfTheCycle, AControllerGoingAwayAndComingBackIsALineEachWay)
{
    Start();
    EXPECT_EQ(Polls(kPollsInAState), Lines{"<5>controller " + Controller() + " reachable"});
    controller.reset();
    EXPECT_EQ(Polls(kPollsInAState), Lines{"<4>controller " + Controller() +
                                           " unreachable: no connection or no reply; polled again and again"});
    simulator::SimulatorOptions samePort;
    samePort.port = port;
    controller = std::make_unique<ControllerSimulator>(samePort);
    ASSERT_TRUE(controller->Start());
    EXPECT_EQ(Polls(), Lines{"<5>controller " + Controller() + " reachable"});
    EXPECT_EQ(Stop(), Lines{"<5>stopping"});
}

TEST_F(JournalOfTheCycle, NothingWritableAndWritableAgainIsALineEachWayForEachProblem)
{
    Start();
    EXPECT_EQ(Polls(), Lines{"<5>controller " + Controller() + " reachable"});
    // The data directory and the metrics file's folder go: nothing can be written.
    std::filesystem::remove_all(data.Path());
    std::filesystem::remove_all(textfiles.Path());
    EXPECT_EQ(Polls(kPollsInAState),
              (Lines{"<3>cannot store the data set in $DURtmp.bin: it lives in memory only, and replies are refused "
                     "(NAK) until a store succeeds",
                     "<3>cannot write DURexp.xml", "<3>cannot write " + metrics,
                     "<4>replies refused (NAK): the data set cannot be stored; the controller keeps their counts"}));
    std::filesystem::create_directory(data.Path());
    std::filesystem::create_directory(textfiles.Path());
    const std::uint64_t refused = 7u * (kPollsInAState - 1);
    EXPECT_EQ(Polls(), (Lines{"<5>the data set is stored again ($DURtmp.bin)",
                              "<5>replies taken over again: " + std::to_string(refused) +
                                  " refused while the data set could not be stored",
                              "<5>DURexp.xml written again", "<5>" + metrics + " written again"}));
    EXPECT_EQ(Stop(), Lines{"<5>stopping"});
}

TEST_F(JournalOfTheCycle, ACommitAndAnExchangeAreALineEach)
{
    Start();
    EXPECT_EQ(Polls(), Lines{"<5>controller " + Controller() + " reachable"});
    platform::AdvanceTime(kThreeDays);
    EXPECT_EQ(Polls(), Lines{"<5>data set of robot 4711 committed: its probation is over"});

    simulator::Identity visitor = controller->GetIdentity();
    visitor.robotSerialNumber = 815;
    controller->SetIdentity(visitor);
    EXPECT_EQ(Polls(), Lines{"<5>data set of robot 815 in use, in probation"});
    platform::AdvanceTime(kThreeDays);
    EXPECT_EQ(Polls(), (Lines{"<5>exchange recorded in DURrpl.xml: Robot 815 (Robot)",
                              "<5>data set of robot 815 committed: its probation is over"}));
    EXPECT_EQ(Stop(), Lines{"<5>stopping"});
}

// With the data directory and the metrics file's folder both gone, the state line names every
// file that cannot be written; once they are back, none.
TEST_F(JournalOfTheCycle, TheStateLineNamesEveryProblemThereIsAndNoneThatWentAway)
{
    StartCycle(kPollEveryTick, testsupport::TextLine("DURmetrics", metrics));
    Ticks(1);
    EXPECT_FALSE(StateLineSays("failure")) << work->CurrentStatusLine();

    std::filesystem::remove_all(data.Path());
    std::filesystem::remove_all(textfiles.Path());
    Ticks(2);
    const std::string line = work->CurrentStatusLine();
    for (const std::string& problem :
         {std::string("records refused: the data set cannot be stored, last write failure $DURtmp.bin at "),
          std::string("; last write failure DURexp.xml at "), "; last write failure " + metrics + " at "})
        EXPECT_NE(line.find(problem), std::string::npos) << problem << " in " << line;
    EXPECT_TRUE(StateLineSays(" reachable; ")) << "refusing its replies, the controller still answers: " << line;

    std::filesystem::create_directory(data.Path());
    Ticks(1);
    EXPECT_FALSE(StateLineSays("records refused")) << work->CurrentStatusLine();
    EXPECT_FALSE(StateLineSays("DURexp.xml")) << work->CurrentStatusLine();
    EXPECT_TRUE(StateLineSays("; last write failure " + metrics + " at ")) << work->CurrentStatusLine();

    std::filesystem::create_directory(textfiles.Path());
    Ticks(1);
    EXPECT_FALSE(StateLineSays("failure")) << work->CurrentStatusLine();
}

// A controller that keeps its link open but answers nothing is unreachable once the link is
// given up, and stays so while each new link gets no reply: no line for each reconnection.
TEST_F(JournalOfTheCycle, ASilentControllerIsOneLineNotOneALink)
{
    StartCycle(kPollEveryTick);
    Ticks(2);
    sim.SetFaultRate(Fault(FaultKind::Silence), 1.0);
    Ticks(2 * CONTROLLER_FAILURES_BEFORE_RECONNECT); // each a second's wait for a reply
    EXPECT_TRUE(StateLineSays(" unreachable; ")) << work->CurrentStatusLine();
    sim.ClearFaults();
    Ticks(2);
    EXPECT_EQ(
        Lines(journal.begin() + 1, journal.end()),
        (Lines{"<5>controller " + Controller() + " reachable",
               "<4>controller " + Controller() + " unreachable: no connection or no reply; polled again and again",
               "<5>controller " + Controller() + " reachable"}));
}

} // namespace
