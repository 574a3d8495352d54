#pragma once
// The main cycle and its work wired to the controller simulator over loopback TCP, with its
// files in a directory of the test's own, and what the tests of the main cycle read back: the
// simulator's ledger folded into totals, the totals of the files and of memory, and the lines
// the work wrote to its journal.

#include "tests/config/StoreFile.h"
#include "tests/support/FileFaults.h"
#include "tests/support/SettingsText.h"
#include "dataset/Merge.h"
#include "link/ControllerClient.h"
#include "mainwnd/CycleWork.h"
#include "tests/mainwnd/RecordedCycle.h"
#include "platform/Clock.h"
#include "platform/TemporaryName.h"
#include "platform/testing/ClockControl.h"
#include "tools/simulator/ControllerSimulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cycletest {

using simulator::ControllerSimulator;
using simulator::FaultKind;
using simulator::FaultSpec;
using simulator::Ledger;
using testsupport::RecordedCycle;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr int kLedgerWaitMs = 5000;
constexpr int kRequestsPerPoll = 7;
constexpr std::int64_t kThreeDays = 3 * 86400; // past the probation of a new set
const char kTemporaryFile[] = "$DURtmp.bin";
const char kExportFile[] = "DURexp.xml";

// The texts of the simulator's default identity.
const char kRobotText[] = "4711";
const char kCabinetText[] = "00-30-52-55-44-01#0000A001-12345678";

struct Times {
    int firstUpdate = 10; // s
    int observe = 5;      // s
    int update = 10;      // s
};

// Times every second tick polls: the first tick and then every tick.
constexpr Times kPollEveryTick{1, 5, 1};

inline std::vector<unsigned char> Bytes(const void* data, std::size_t size)
{
    const auto* begin = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(begin, begin + size);
}

// The merged counters of a block: its system record and its six axis records.
struct Totals {
    std::vector<unsigned char> system;
    std::vector<unsigned char> axes;
    bool operator==(const Totals&) const = default;
};

// A failure shows a fingerprint, not 1,700 bytes.
inline void PrintTo(const Totals& totals, std::ostream* out)
{
    std::uint32_t hash = 2166136261u;
    for (const auto* part : {&totals.system, &totals.axes})
        for (unsigned char byte : *part)
            hash = (hash ^ byte) * 16777619u;
    *out << "totals of " << totals.system.size() << "+" << totals.axes.size() << " bytes, FNV-1a " << std::hex << hash << std::dec;
}

// The system record up to its reserved tail, which holds the stores' own note, not totals.
inline Totals TotalsOf(const DataSetBlock& block)
{
    return {Bytes(&block.System, offsetof(SystemRecord, Reserved)), Bytes(&block.Axes, sizeof block.Axes)};
}

// Merges every record the simulator's ledger shows as acknowledged, in the order they were
// sent, regenerated from the ledger.
inline void MergeAcknowledged(const ControllerSimulator& sim, const Ledger& ledger, DataSetBlock& into)
{
    for (const simulator::LedgerReply& reply : ledger.replies) {
        if (!reply.sent || reply.acks == 0)
            continue;
        const std::vector<std::uint8_t> bytes = sim.RecordBytes(reply);
        if (reply.recordArgument == 0) {
            SystemRecord record{};
            std::memcpy(&record, bytes.data(), sizeof record);
            MergeSystem(into.System, record);
        } else {
            AxisRecord record{};
            std::memcpy(&record, bytes.data(), sizeof record);
            MergeAxis(into.Axes[reply.recordArgument - 1], record);
        }
    }
}

inline FaultSpec Fault(FaultKind kind)
{
    FaultSpec spec;
    spec.kind = kind;
    return spec;
}

inline std::vector<int> RequestedArguments(const Ledger& ledger)
{
    std::vector<int> arguments;
    for (const simulator::LedgerRequest& request : ledger.requests)
        arguments.push_back(request.argument);
    return arguments;
}

class MainCycleAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::FixTime(kNow);
        ASSERT_TRUE(sim.Start());
        port = sim.Port();
    }

    void TearDown() override
    {
        EndCycle();
        platform::UseSystemTime();
    }

    // Writes the settings (loop delay 1 s) and starts the cycle and its work over them.
    void StartCycle(const Times& times = {}, const std::string& moreLines = "")
    {
        std::string lines = testsupport::CompleteSettings(data.DirWithSlash(), "127.0.0.1") + moreLines;
        lines = testsupport::WithDword(lines, "TCPport", static_cast<std::uint32_t>(port));
        lines = testsupport::WithDword(lines, "DBFirstUpdateTime", static_cast<std::uint32_t>(times.firstUpdate));
        lines = testsupport::WithDword(lines, "DBObserveTime", static_cast<std::uint32_t>(times.observe));
        lines = testsupport::WithDword(lines, "DBUpdateTime", static_cast<std::uint32_t>(times.update));
        store.Write(testsupport::SettingsKey(lines));
        cycle.reset();
        work = std::make_unique<CycleWork>([this](platform::JournalPriority priority, const std::string& text) {
            journal.push_back(JournalLine(priority, text));
        });
        cycle = std::make_unique<RecordedCycle>(work.get());
        ASSERT_TRUE(cycle->Start());
    }

    // The end of the program, once; what it leaves stays to be looked at until the next start.
    void EndCycle()
    {
        if (cycle)
            cycle->End();
        cycle.reset();
    }

    void Ticks(int count) { cycle->Ticks(count); }

    // The ledger once the simulator has taken `answers` ACK or NAK frames.
    Ledger LedgerWithAnswers(const ControllerSimulator& from, std::size_t answers)
    {
        EXPECT_TRUE(from.WaitUntil([answers](const Ledger& l) { return l.answers.size() >= answers; }, kLedgerWaitMs))
            << "answers expected: " << answers;
        return from.GetLedger();
    }

    std::string FileBytes(const char* name) const { return testsupport::ReadFile(data.File(name)); }
    bool Exists(const char* name) const { return std::filesystem::exists(data.File(name)); }

    Totals FileTotals(const char* name) const
    {
        const std::string bytes = FileBytes(name);
        DataSetBlock block{};
        EXPECT_EQ(bytes.size(), sizeof block) << name;
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
        return TotalsOf(block);
    }

    Totals MemoryTotals() const { return TotalsOf(work->DataSet().Block); }
    const std::string& RobotText() const { return work->Identity().RobotSerial(); }
    const std::string& CabinetText() const { return work->Identity().CabinetSerial(); }
    bool StateLineSays(const std::string& text) { return work->CurrentStatusLine().find(text) != std::string::npos; }

    // A journal line as the tests compare it: the priority prefix and the text.
    static std::string JournalLine(platform::JournalPriority priority, const std::string& text)
    {
        return "<" + std::to_string(static_cast<int>(priority)) + ">" + text;
    }

    testsupport::StoreFile store;
    testsupport::TempDir data;
    std::vector<std::string> journal; // every line the work wrote to its journal, in order
    ControllerSimulator sim;
    std::uint16_t port = 0;
    std::unique_ptr<CycleWork> work;
    std::unique_ptr<RecordedCycle> cycle; // ended before work goes
};

} // namespace cycletest
