// Days of running in seconds: the service runs under libfaketime with its wall clock sped
// up, so that the two-day probation ends, the set is committed, and a robot or cabinet
// exchanged in the simulator is recorded in the exchange history; and the once-a-day
// maintenance check posts its reminders through the message service once a day.
//
// libfaketime fakes only the wall clock here (FAKETIME_DONT_FAKE_MONOTONIC): the service's
// timer and poll time-outs are divided by the speed, so ticks come back to back and each
// full poll, at its real cost of some milliseconds, moves the clock by minutes; the
// controller client's reply wait keeps its real second.

#include "DataFiles.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace e2e {
namespace {

const char kEmptyHistory[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<DURrpl>\n"
    "  <Robot>\n"
    "  </Robot>\n"
    "  <Cabinet>\n"
    "  </Cabinet>\n"
    "</DURrpl>\n";

std::string Section(const std::string& history, const std::string& name)
{
    const std::size_t start = history.find("<" + name + ">");
    const std::size_t end = history.find("</" + name + ">");
    return start == std::string::npos || end == std::string::npos ? "" : history.substr(start, end - start);
}

class DaysPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FakeTimeLibrary().empty())
            GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
    }
};

TEST_F(DaysPass, ProbationEndsAndExchangedPartsAreRecorded)
{
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceFiles files;
    ServiceSettings settings;
    settings.port = simulator.Port();
    WriteSettings(files, settings);
    testsupport::WriteFile(files.DataFile(kHistoryFile), kEmptyHistory);
    const std::string dataFile = files.DataFile(kDataFile), backupFile = files.DataFile(kBackupFile);
    const std::string temporaryFile = files.DataFile(kTemporaryFile), historyFile = files.DataFile(kHistoryFile);

    ServiceProcess service(files, {.clock = FakeClock{"@2026-06-01 06:00:00 x50000"}});
    // Two days on probation in the temporary file, then committed to data and backup file.
    ASSERT_TRUE(WaitUntil([&] { return Exists(temporaryFile); }, kStartLimit));
    EXPECT_FALSE(Exists(dataFile));
    ASSERT_TRUE(WaitUntil([&] { return Exists(dataFile) && Exists(backupFile) && !Exists(temporaryFile); }, 120s))
        << "the set was never committed";
    {
        const auto data = ReadBlock(dataFile);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(SerialFieldText(data->RobotSerial), kRobotText);
        EXPECT_EQ(SerialFieldText(data->CabinetSerial), kCabinetText);
        // Consolidated tells nothing here: it moves only when a reconciliation commits the
        // set, and the storing step of a poll commits it as often (the probation boundary
        // itself is checked to the second by the unit tests).
        EXPECT_NE(data->Started, 0);
        EXPECT_NE(data->System.CT, 0) << "the committed set holds what was polled";
    }
    EXPECT_EQ(CountOf(testsupport::ReadFile(historyFile), "XCHG-"), 0u) << "a first set replaces nothing";

    // A new robot with a new network adapter: a new set, on probation again, and at its
    // commit one entry in each section.
    EXPECT_EQ(simulator.Command("identity 4712 00-30-52-55-44-02 0000A001-12345678"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return CountOf(testsupport::ReadFile(historyFile), "XCHG-") >= 2; }, 120s))
        << testsupport::ReadFile(historyFile) << Inspect(dataFile).json << " temporary file: " << Exists(temporaryFile);
    ASSERT_TRUE(WaitUntil([&] { return !Exists(temporaryFile); }, 30s));
    std::string history = testsupport::ReadFile(historyFile);
    EXPECT_EQ(CountOf(Section(history, "Robot"), "<XCHG-Robot "), 1u) << history;
    EXPECT_EQ(CountOf(Section(history, "Robot"), "SerialNo=\"4712\""), 1u) << history;
    EXPECT_EQ(CountOf(Section(history, "Cabinet"), "<XCHG-Network Adapter "), 1u) << history;
    EXPECT_EQ(CountOf(Section(history, "Cabinet"), "SerialNo=\"00-30-52-55-44-02\""), 1u) << history;
    {
        const auto data = ReadBlock(dataFile);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(SerialFieldText(data->RobotSerial), "4712");
        EXPECT_EQ(SerialFieldText(data->CabinetSerial), "00-30-52-55-44-02#0000A001-12345678");
    }

    // Only the IOB3 component: one more entry, for it alone.
    EXPECT_EQ(simulator.Command("iob3 0000A001-12345679"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return CountOf(testsupport::ReadFile(historyFile), "XCHG-") >= 3; }, 120s))
        << testsupport::ReadFile(historyFile);
    std::this_thread::sleep_for(500ms); // days more: nothing else is recorded
    history = testsupport::ReadFile(historyFile);
    EXPECT_EQ(CountOf(history, "XCHG-"), 3u) << history;
    EXPECT_EQ(CountOf(Section(history, "Cabinet"), "<XCHG-IOB3 "), 1u) << history;
    EXPECT_EQ(CountOf(Section(history, "Cabinet"), "SerialNo=\"0000A001-12345679\""), 1u) << history;
    CMarkup document;
    EXPECT_TRUE(document.SetDocument(history)) << history;
    EXPECT_TRUE(ExportParses(files.DataFile(kExportFile)));
    EXPECT_EQ(Inspect(dataFile).status, 0);
    EXPECT_EQ(Inspect(backupFile).status, 0);

    StopCleanly(service, "after days");
}

// Items as of 2026-06-01 (UTC): one overdue, one two weeks ahead (its window ends on
// 2 June 06:00), one three and a half weeks ahead (no window in these days), one without
// an interval.
const char kParameters[] =
    "<?xml version=\"1.0\"?>\n"
    "<DURpar>\n"
    "  <Maintenance Name=\"Gearbox oil\" RPT=\"12\" LastMTC=\"1746057600\"/>\n"
    "  <Other Name=\"not an item\" RPT=\"1\" LastMTC=\"0\"/>\n"
    "  <Maintenance Name=\"Cable set\" RPT=\"6\" LastMTC=\"1765778400\"/>\n"
    "  <Maintenance Name=\"Brake test\" RPT=\"3\" LastMTC=\"1774483200\"/>\n"
    "  <Maintenance Name=\"Fan filter\" LastMTC=\"1746057600\"/>\n"
    "</DURpar>\n";

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Maintenance : public DaysPass {
protected:
    // A tick every 20 s of fake time, each one a maintenance observation; no full poll.
    void Start(bool withInstallation)
    {
        settings.port = simulator.Port();
        settings.loopDelayMs = 20000;
        settings.updateSeconds = 1000000;
        settings.installationDir = withInstallation ? files.dir.Path().string() : "";
        WriteSettings(files, settings);
        testsupport::WriteFile(files.DataFile(kParameterFile), kParameters);
        service.emplace(files, ServiceOptions{.clock = FakeClock{"@2026-06-01 08:00:00 x20000"}});
    }

    Simulator simulator;
    ServiceFiles files;
    ServiceSettings settings;
    std::optional<ServiceProcess> service;
};

TEST_F(Maintenance, DueItemsArePostedOnceADay)
{
    Start(true);
    // 1 June: both; 2 June after midnight: both; 3 June: the overdue one only.
    ASSERT_TRUE(WaitUntil([&] { return Lines(files.messageLog).size() >= 5; }, 120s))
        << testsupport::ReadFile(files.messageLog);
    const std::vector<std::string> lines = Lines(files.messageLog);
    const char* const expected[] = {"Gearbox oil", "Cable set", "Gearbox oil", "Cable set", "Gearbox oil"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string item = i < 5 ? expected[i] : "Gearbox oil"; // later days
        const std::string date = item == "Gearbox oil" ? "May 01, 2026" : "June 15, 2026";
        EXPECT_NE(lines[i].find(" key=\"NextMaintenance\" text=\"" + date + " (" + item + ")\""), std::string::npos)
            << "message " << i << ": " << lines[i];
    }
    StopCleanly(*service, "maintenance");
}

TEST_F(Maintenance, WithoutTheInstallationDirectoryNothingIsChecked)
{
    Start(false);
    std::this_thread::sleep_for(3s); // most of two days
    EXPECT_TRUE(service->IsRunning());
    EXPECT_FALSE(Exists(files.messageLog)) << testsupport::ReadFile(files.messageLog);
    StopCleanly(*service, "no installation directory");
}

} // namespace
} // namespace e2e
