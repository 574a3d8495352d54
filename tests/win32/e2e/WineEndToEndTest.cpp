// The Windows program end to end under Wine: the real voroziver.exe with its settings in
// the prefix's registry polls the controller simulator of the build host on loopback, keeps
// its data files hidden, posts its maintenance reminders to the test message service,
// follows posted power broadcasts and keeps saving while another process reads its files.
// The simulator's ledger and the files themselves are the ground truth.
//
// The program's single-instance mutex and its settings key belong to the whole prefix, so
// the cases run one after another and never beside the other program tests.
#include "tests/e2e/DataSets.h"
#include "tests/e2e/Ledger.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/win32/testing/Win32TestSupport.h"
#include "tests/support/BlockFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextLines.h"
#include "tests/support/WaitUntil.h"
#include "tests/win32/WineTestSupport.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e::CommittedSet;
using e2e::kRobotText;
using e2e::SameTotals;
using platform::testing::ChildProcess;
using win32test::LocalStamp;
using win32test::SetText;
using win32test::WindowsPath;

// A program under Wine is looked at less often: every look is a call into the Wine server.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit)
{
    return testsupport::WaitUntil(condition, limit, 50ms);
}

const std::string kSettingsKey = "Software\\Orvanta\\VORoziver";
const std::string kVersionKey = "Software\\Orvanta\\Version";
const std::string kTitle = "VORoziver";
constexpr unsigned kCloseMessage = 0x0010;

// Generous: a program's first start in a fresh Wine server is slow.
constexpr int kWaitMs = 30000;
constexpr auto kWait = 30s;

// The maintenance items and the reminders they give: two long overdue (dates at noon UTC,
// the same calendar day in every time zone), one serviced today and not due for a year.
const std::string kMaintenanceFile =
    "<DURpar>\n"
    "<Maintenance Name=\"Gear oil\" RPT=\"6\" LastMTC=\"1137326400\"/>\n"  // 15 Jan 2006 + 6 months
    "<Maintenance Name=\"Bearing &quot;B&quot; &amp; seal\" RPT=\"12\" LastMTC=\"1237550400\"/>\n" // 20 Mar 2009 + 12
    "<Maintenance Name=\"Fresh filter\" RPT=\"12\" LastMTC=\"@NOW@\"/>\n"
    "</DURpar>\n";
const std::vector<std::string> kReminderTexts = {"July 15, 2006 (Gear oil)", "March 20, 2010 (Bearing \"B\" & seal)"};

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool SetNumber(const std::string& key, const std::string& name, std::uint32_t value)
{
    return platform::CreateStoreKey(key) && platform::SetStoreValue(key, name, platform::kRegDword, &value, sizeof value);
}

std::optional<std::uint32_t> Number(const std::string& name)
{
    std::uint32_t value = 0;
    std::uint32_t size = sizeof value;
    if (!platform::QueryStoreValue(kSettingsKey, name, &value, size) || size != sizeof value)
        return std::nullopt;
    return value;
}

std::optional<std::string> Text(const std::string& name)
{
    char text[256] = {};
    std::uint32_t size = sizeof text - 1;
    if (!platform::QueryStoreValue(kSettingsKey, name, text, size))
        return std::nullopt;
    return std::string(text);
}

bool ExportParses(const std::string& text)
{
    CMarkup document;
    return !text.empty() && document.SetDocument(text);
}

class WineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_port = std::atoi(Environment("VZ_E2E_SIMULATOR_PORT").c_str());
        m_ledgerPath = WindowsPath(Environment("VZ_E2E_LEDGER"));
        ASSERT_NE(m_port, 0) << "run through with-simulator.sh, which starts the controller simulator";
        ASSERT_FALSE(platform::testing::WindowExists(kTitle)) << "a program of an earlier case still runs";
        m_baseline = ReadLedger();

        m_data = m_dir.Path().string() + "\\data\\";
        m_installation = m_dir.Path().string() + "\\controller";
        std::filesystem::create_directories(m_data);
        std::filesystem::create_directories(m_installation + "\\ROBOTER\\INIT");
        testsupport::WriteFile(m_installation + "\\ROBOTER\\INIT\\hw_inf.ini", "[Version]\r\noffice=false\r\n");

        ASSERT_TRUE(platform::testing::DeleteStoreKey(kSettingsKey));
        // The values of a fast run; the file names are left out, so the program writes them.
        ASSERT_TRUE(SetNumber(kSettingsKey, "DBFirstUpdateTime", 1));
        ASSERT_TRUE(SetNumber(kSettingsKey, "DBObserveTime", 1));
        ASSERT_TRUE(SetNumber(kSettingsKey, "DBUpdateTime", 1));
        ASSERT_TRUE(SetNumber(kSettingsKey, "LoopDelayTime", 100));
        ASSERT_TRUE(SetNumber(kSettingsKey, "DURstate", 1));
        ASSERT_TRUE(SetNumber(kSettingsKey, "TCPport", static_cast<std::uint32_t>(m_port)));
        ASSERT_TRUE(SetText(kSettingsKey, "VxWorksHost", "127.0.0.1"));
        ASSERT_TRUE(SetText(kSettingsKey, "DURpath", m_data));
        ASSERT_TRUE(SetText(kVersionKey, "InstallationDir", m_installation));

        ASSERT_TRUE(win32test::RegisterTestMessageService(VZ_MESSAGE_SERVICE_DLL, m_messageLog));

        std::string maintenance = kMaintenanceFile;
        maintenance.replace(maintenance.find("@NOW@"), 5, std::to_string(std::time(nullptr)));
        testsupport::WriteFile(DataFile("DURpar.xml"), maintenance);
        testsupport::WriteFile(DataFile("DURdat.bin"), testsupport::BlockBytes(m_stored));
        testsupport::WriteFile(DataFile("DURdat.bak"), testsupport::BlockBytes(m_stored));
    }

    void TearDown() override
    {
        if (m_program.IsRunning()) {
            platform::testing::PostToWindowTitled(kTitle, kCloseMessage, 0);
            unsigned ignored = 0;
            m_program.WaitForExit(kWaitMs, ignored);
        }
        // Settings that name this case's directories are of no use to any later program.
        platform::testing::DeleteStoreKey(kSettingsKey);
        platform::testing::DeleteStoreKey(kVersionKey);
    }

    std::string DataFile(const std::string& name) const { return m_data + name; }

    e2e::Ledger ReadLedger() const { return e2e::Ledger::ParseLines(testsupport::ReadFile(m_ledgerPath)); }

    void StartProgram()
    {
        m_started = platform::CurrentTime64();
        ASSERT_TRUE(m_program.Start(WindowsPath(VOROZIVER_BINARY)));
        ASSERT_TRUE(platform::testing::WaitForWindow(kTitle, true, kWaitMs)) << "no hidden window";
    }

    // WM_CLOSE ends the program with exit code 0.
    void CloseProgram()
    {
        ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, kCloseMessage, 0));
        unsigned exitCode = 99;
        ASSERT_TRUE(m_program.WaitForExit(kWaitMs, exitCode)) << "still running after WM_CLOSE";
        EXPECT_EQ(exitCode, 0u);
        EXPECT_FALSE(platform::testing::WindowExists(kTitle));
    }

    // What this case's program merged: the records of the connections it opened.
    std::vector<e2e::MergedRecord> MergedByThisProgram(const e2e::Ledger& ledger) const
    {
        std::vector<e2e::MergedRecord> merged;
        for (const e2e::MergedRecord& record : ledger.Merged())
            if (record.reply->connection > m_baseline.connections)
                merged.push_back(record);
        return merged;
    }

    std::size_t CompletePolls(const e2e::Ledger& ledger) const { return e2e::CompletePolls(MergedByThisProgram(ledger)).size(); }

    // The stored set with the records folded in, as the program must have saved it.
    DataSetBlock Folded(const e2e::Ledger& ledger, const std::vector<e2e::MergedRecord>& records) const
    {
        DataSetBlock expected = m_stored;
        for (const e2e::MergedRecord& record : records)
            e2e::FoldRecord(expected, ledger.seed, record);
        return expected;
    }

    // After the program ended: the data and backup file hold the stored set with every
    // complete poll folded in.
    void ExpectSavedCompletePolls()
    {
        const e2e::Ledger ledger = ReadLedger();
        std::vector<e2e::MergedRecord> complete;
        for (const auto& poll : e2e::CompletePolls(MergedByThisProgram(ledger)))
            complete.insert(complete.end(), poll.begin(), poll.end());
        ExpectTotals(Folded(ledger, complete));
    }

    void ExpectTotals(const DataSetBlock& expected)
    {
        for (const char* name : {"DURdat.bin", "DURdat.bak"}) {
            const auto saved = testsupport::ReadBlock(DataFile(name));
            ASSERT_TRUE(saved.has_value()) << name << " is not one whole data block";
            EXPECT_TRUE(SameTotals(*saved, expected)) << name << " does not hold the polled totals";
        }
    }

    // The reminders logged by the message service since the line `from`, each checked whole:
    // its time stamp lies within the run, the rest is exact.
    void ExpectReminders(std::size_t from, std::size_t count)
    {
        const std::vector<std::string> lines = testsupport::Lines(testsupport::ReadFile(m_messageLog));
        ASSERT_EQ(lines.size(), from + count) << testsupport::ReadFile(m_messageLog);
        const std::string earliest = LocalStamp(m_started);
        const std::string latest = LocalStamp(platform::CurrentTime64());
        for (std::size_t i = from; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const std::string prefix = "time=";
            ASSERT_EQ(lines[i].rfind(prefix, 0), 0u);
            const std::string stamp = lines[i].substr(prefix.size(), earliest.size());
            EXPECT_GE(stamp, earliest);
            EXPECT_LE(stamp, latest);
            const std::string expected = " fields=0,1,0,0,0 sender=\"DUR\" module=\"DUR\" key=\"NextMaintenance\" texts=8192|8:0:\"" +
                                         kReminderTexts[(i - from) % kReminderTexts.size()] + "\" flags=8192|11:0:0";
            EXPECT_EQ(lines[i].substr(prefix.size() + stamp.size()), expected);
        }
    }

    std::size_t ReminderLines() const { return testsupport::Lines(testsupport::ReadFile(m_messageLog)).size(); }

    testsupport::TempDir m_dir;
    std::string m_data;
    std::string m_installation;
    std::string m_messageLog = m_dir.File("messages.log");
    DataSetBlock m_stored = CommittedSet();
    int m_port = 0;
    std::string m_ledgerPath;
    e2e::Ledger m_baseline;
    std::int64_t m_started = 0;
    ChildProcess m_program;
};

TEST_F(WineEndToEnd, PollsWithRegistrySettingsKeepsDataHiddenAndPostsDueReminders)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // The values it found stay; those that were missing are written back with their defaults.
    ASSERT_TRUE(WaitUntil([] { return Text("DURexp").has_value(); }, kWait)) << "no defaults written back";
    EXPECT_EQ(Number("TCPport"), static_cast<std::uint32_t>(m_port));
    EXPECT_EQ(Number("LoopDelayTime"), 100u);
    EXPECT_EQ(Number("DBUpdateTime"), 1u);
    EXPECT_EQ(Text("DURpath"), m_data);
    EXPECT_EQ(Text("VxWorksHost"), "127.0.0.1");
    const std::pair<const char*, const char*> defaults[] = {
        {"DURdat", "DURdat.bin"}, {"DURbak", "DURdat.bak"}, {"DURpar", "DURpar.xml"}, {"DURcmd", "DURcmd.xml"},
        {"DURrpl", "DURrpl.xml"}, {"DURexp", "DURexp.xml"}, {"DURmtc", "DURmtc.xml"}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(Text(name), value) << name;

    // Polls acknowledged in the ledger; the export appears and is rewritten with new totals.
    ASSERT_TRUE(WaitUntil([&] { return CompletePolls(ReadLedger()) >= 1 && ExportParses(testsupport::ReadFile(DataFile("DURexp.xml"))); }, kWait))
        << "no complete poll and export";
    const std::string firstExport = testsupport::ReadFile(DataFile("DURexp.xml"));
    EXPECT_NE(firstExport.find(kRobotText), std::string::npos) << firstExport;
    ASSERT_TRUE(WaitUntil([&] {
        const std::string now = testsupport::ReadFile(DataFile("DURexp.xml"));
        return now != firstExport && ExportParses(now);
    }, kWait)) << "the export is not rewritten";
    EXPECT_GE(CompletePolls(ReadLedger()), 2u);

    EXPECT_TRUE(platform::testing::IsFileHidden(DataFile("DURdat.bin")));
    EXPECT_TRUE(platform::testing::IsFileHidden(DataFile("DURdat.bak")));
    EXPECT_FALSE(platform::testing::IsFileHidden(DataFile("DURexp.xml")));
    EXPECT_FALSE(platform::testing::IsFileHidden(DataFile("DURpar.xml")));

    // The first observation after the start posts the reminders of the due items.
    ASSERT_TRUE(WaitUntil([&] { return ReminderLines() >= kReminderTexts.size(); }, kWait)) << "no reminders";
    ASSERT_NO_FATAL_FAILURE(CloseProgram());
    ExpectReminders(0, kReminderTexts.size());
    ExpectSavedCompletePolls();
    EXPECT_TRUE(ExportParses(testsupport::ReadFile(DataFile("DURexp.xml"))));
}

TEST_F(WineEndToEnd, SuspendSavesAndStopsPollingResumeRemindsAndPollsAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(WaitUntil([&] { return CompletePolls(ReadLedger()) >= 2 && ReminderLines() == kReminderTexts.size(); }, kWait))
        << "not polling";

    // Wine sends no broadcast when the host sleeps; the test posts it as the system would.
    ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::testing::kMsgPowerBroadcast, platform::testing::kPowerEventSuspend));
    // Quiet: nothing asked or answered over several update periods.
    e2e::Ledger suspended = ReadLedger();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const e2e::Ledger before = ReadLedger();
            std::this_thread::sleep_for(2500ms);
            suspended = ReadLedger();
            return suspended.requests.size() == before.requests.size() && suspended.answers.size() == before.answers.size();
        },
        kWait))
        << "polls go on while suspended";
    ASSERT_TRUE(m_program.IsRunning());
    // Everything merged, a poll cut short included, is saved by the suspend step.
    ASSERT_NO_FATAL_FAILURE(ExpectTotals(Folded(suspended, MergedByThisProgram(suspended))));
    EXPECT_EQ(ReminderLines(), kReminderTexts.size()) << "reminded while suspended";

    ASSERT_TRUE(platform::testing::PostToWindowTitled(kTitle, platform::testing::kMsgPowerBroadcast, platform::testing::kPowerEventResumeSuspend));
    // The resume runs the maintenance check at once, and polls come back on a new connection.
    ASSERT_TRUE(WaitUntil([&] { return ReminderLines() == 2 * kReminderTexts.size(); }, kWait)) << "no check at resume";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const e2e::Ledger now = ReadLedger();
            return now.connections > suspended.connections && CompletePolls(now) > CompletePolls(suspended);
        },
        kWait))
        << "polls do not come back after the resume";

    ASSERT_NO_FATAL_FAILURE(CloseProgram());
    ExpectReminders(0, 2 * kReminderTexts.size());
    ExpectSavedCompletePolls();
}

TEST_F(WineEndToEnd, SavesWhileAnotherProcessHoldsTheFilesOpenForReading)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(WaitUntil([&] { return CompletePolls(ReadLedger()) >= 1 && ExportParses(testsupport::ReadFile(DataFile("DURexp.xml"))); }, kWait))
        << "no complete poll and export";

    // Read with read and write sharing and no delete sharing, as the web server does: no
    // rename can replace the files while they are held.
    const std::string ready = m_dir.File("held");
    const std::string release = m_dir.File("release");
    ChildProcess holder;
    ASSERT_TRUE(holder.Start(WindowsPath(VZ_FILE_HOLDER),
                             {ready, release, DataFile("DURexp.xml"), DataFile("DURdat.bin"), DataFile("DURdat.bak")}));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready) || !holder.IsRunning(); }, kWait));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the holder could not open the files";

    // The export, rebuilt at every poll, is written over in place; the data file, which a
    // torn write would lose, is not saved while held and is saved again once released.
    const std::string heldExport = testsupport::ReadFile(DataFile("DURexp.xml"));
    const std::string heldData = testsupport::ReadFile(DataFile("DURdat.bin"));
    const std::size_t pollsWhenHeld = CompletePolls(ReadLedger());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string exported = testsupport::ReadFile(DataFile("DURexp.xml"));
            return CompletePolls(ReadLedger()) >= pollsWhenHeld + 2 && exported != heldExport && ExportParses(exported);
        },
        kWait))
        << "the export is not rewritten while held";
    EXPECT_EQ(testsupport::ReadFile(DataFile("DURdat.bin")), heldData) << "the held data file was written over";
    EXPECT_TRUE(holder.IsRunning()) << "the files were not held throughout";

    testsupport::WriteFile(release, "");
    unsigned holderExit = 99;
    ASSERT_TRUE(holder.WaitForExit(kWaitMs, holderExit));
    EXPECT_EQ(holderExit, 0u);
    EXPECT_TRUE(WaitUntil([&] { return testsupport::ReadFile(DataFile("DURdat.bin")) != heldData; }, kWait))
        << "the data file is not saved again once released";

    ASSERT_NO_FATAL_FAILURE(CloseProgram());
    ExpectSavedCompletePolls();
    EXPECT_TRUE(ExportParses(testsupport::ReadFile(DataFile("DURexp.xml"))));
    EXPECT_TRUE(platform::testing::IsFileHidden(DataFile("DURdat.bin")));
}

} // namespace
