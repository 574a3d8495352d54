// The service's journal as an administrator reads it: the program's standard error, one line
// for each change of its state with the priority prefix the system's journal reads from a
// unit's output, and nothing for the polls between. The controller falls silent and comes
// back, the data directory's disk fills and frees, a set is committed and a robot exchanged:
// each line comes once, in order, while the service polls every 20 ms.

#include "DataFiles.h"
#include "Programs.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

const char kEmptyHistory[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                             "<DURrpl>\n  <Robot>\n  </Robot>\n  <Cabinet>\n  </Cabinet>\n</DURrpl>\n";

// The service with its standard error in a file of the test's own, and a simulator to poll.
class Journal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(simulator.Port(), 0);
        settings.port = simulator.Port();
    }

    void Start(std::optional<FakeClock> clock = std::nullopt)
    {
        WriteSettings(files, settings);
        service.emplace(files, ServiceOptions{.outputFile = journalFile, .clock = clock});
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(testsupport::ReadFile(journalFile));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits until a line begins with prefix; false when none came in time.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds limit = kStartLimit)
    {
        return WaitUntil(
            [&] {
                const std::vector<std::string> lines = Lines();
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
            },
            limit);
    }

    // Lets the service poll the controller at least count more times. Each healthy poll
    // stores the set durably: on a busy machine a poll may take a while.
    void PollsPass(std::size_t count)
    {
        const std::size_t before = simulator.ReadLedger().answers.size();
        EXPECT_TRUE(WaitUntil([&] { return simulator.ReadLedger().answers.size() >= before + 7 * count; }, 60s))
            << "the service does not poll";
    }

    std::string Controller() const { return "127.0.0.1:" + std::to_string(settings.port); }

    ServiceFiles files;
    Simulator simulator;
    ServiceSettings settings; // a poll every 20 ms
    const std::string journalFile = files.dir.File("journal");
    std::optional<ServiceProcess> service;
};

// Every line begins with its expected prefix, in order, and there is no other line.
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes)
{
    std::string all;
    for (const std::string& line : lines)
        all += "\n  " + line;
    ASSERT_EQ(lines.size(), prefixes.size()) << "the journal:" << all;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u)
            << "line " << i << " is not " << prefixes[i] << "; the journal:" << all;
}

TEST_F(Journal, AControllerFallingSilentAndComingBackIsTwoLines)
{
    Start();
    ASSERT_TRUE(WaitForLine("<5>controller " + Controller() + " reachable"));
    PollsPass(20);
    ASSERT_EQ(simulator.Command("fault silence"), "ok");
    // Three polls, a second's wait for a reply each, and the link is given up.
    ASSERT_TRUE(WaitForLine("<4>controller " + Controller() + " unreachable"))
        << testsupport::ReadFile(journalFile);
    ASSERT_EQ(simulator.Command("fault none"), "ok");
    const auto silent = simulator.ReadLedger().answers.size();
    PollsPass(20);
    StopCleanly(*service);

    ExpectLines(Lines(),
                {"<5>started: version ", "<5>controller " + Controller() + " reachable",
                 "<4>controller " + Controller() + " unreachable: no connection or no reply",
                 "<5>controller " + Controller() + " reachable", "<5>stopping"});
    const std::string started = Lines().front();
    EXPECT_NE(started.find(", settings file " + files.registry + ", data directory " + files.data),
              std::string::npos)
        << started;
    EXPECT_NE(started.find(", controller " + Controller()), std::string::npos) << started;
    std::printf("[ figures  ] journal: %zu lines for %zu polls (%zu after the controller came back)\n",
                Lines().size(), simulator.ReadLedger().answers.size() / 7,
                (simulator.ReadLedger().answers.size() - silent) / 7);
}

TEST_F(Journal, ADiskThatFillsAndFreesIsToldOnceEachWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system needs root";
    SmallFileSystem disk(files.data, "512k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.Error());
    const std::string filler = files.DataFile("filler");
    Start();
    ASSERT_TRUE(WaitForLine("<5>controller " + Controller() + " reachable"));
    PollsPass(20);
    ASSERT_GT(FillUpBetweenSaves(filler, files.data, service->Pid()), 0u) << "the disk could not be filled";
    ASSERT_TRUE(WaitForLine("<4>replies refused (NAK)")) << testsupport::ReadFile(journalFile);
    PollsPass(20);
    std::filesystem::remove(filler);
    ASSERT_TRUE(WaitForLine("<5>DURexp.xml written again")) << testsupport::ReadFile(journalFile);
    PollsPass(20);
    StopCleanly(*service);

    std::vector<std::string> lines = Lines();
    // Whether the export failed in the poll whose store failed first, or in the poll before
    // (the disk filled between the two writes), depends on the moment; it is one line each way.
    const auto exportFailed = std::find(lines.begin(), lines.end(), "<3>cannot write DURexp.xml");
    const auto exportWritten = std::find(lines.begin(), lines.end(), "<5>DURexp.xml written again");
    ASSERT_NE(exportFailed, lines.end());
    ASSERT_NE(exportWritten, lines.end());
    EXPECT_LT(exportFailed, exportWritten);
    lines.erase(exportWritten);
    lines.erase(std::find(lines.begin(), lines.end(), "<3>cannot write DURexp.xml"));
    ExpectLines(lines,
                {"<5>started: version ", "<5>controller " + Controller() + " reachable",
                 "<3>cannot store the data set in $DURtmp.bin: it lives in memory only",
                 "<4>replies refused (NAK): the data set cannot be stored",
                 "<5>the data set is stored again ($DURtmp.bin)", "<5>replies taken over again: ", "<5>stopping"});
}

// Under a clock sped up 50,000 times: two days of polls in seconds, every 20 ms of the
// service's time.
TEST_F(Journal, ACommitAndTheExchangeItRevealsAreOneLineEach)
{
    if (FakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    DataSetBlock earlier = CommittedSet();
    earlier.Started = 1780293600 - 31 * 86400; // a month before the fake clock's start
    earlier.Consolidated = 1780293600 - 12 * 86400;
    StoreSerialField(earlier.RobotSerial, "815");
    testsupport::WriteFile(files.DataFile(kDataFile), BlockBytes(earlier));
    testsupport::WriteFile(files.DataFile(kBackupFile), BlockBytes(earlier));
    testsupport::WriteFile(files.DataFile(kHistoryFile), kEmptyHistory);
    Start(FakeClock{"@2026-06-01 06:00:00 x50000"});
    ASSERT_TRUE(WaitForLine("<5>data set of robot 4711 committed", 120s)) << testsupport::ReadFile(journalFile);
    ASSERT_EQ(simulator.Command("serial 4712"), "ok");
    ASSERT_TRUE(WaitForLine("<5>data set of robot 4712 committed", 120s)) << testsupport::ReadFile(journalFile);
    PollsPass(20);
    StopCleanly(*service);

    ExpectLines(Lines(),
                {"<5>started: version ", "<5>controller " + Controller() + " reachable",
                 "<5>exchange recorded in DURrpl.xml: Robot 4711 (Robot)",
                 "<5>data set of robot 4711 committed: its probation is over",
                 "<5>data set of robot 4712 in use, in probation",
                 "<5>exchange recorded in DURrpl.xml: Robot 4712 (Robot)",
                 "<5>data set of robot 4712 committed: its probation is over", "<5>stopping"});
    const std::string history = testsupport::ReadFile(files.DataFile(kHistoryFile));
    EXPECT_EQ(CountOf(history, "<XCHG-Robot "), 2u) << history;
}

} // namespace
} // namespace e2e
