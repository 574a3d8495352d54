// What one poll of the service costs: the data-set cycle on real files (merge of seven
// records, store, export, reconcile) and the complete poll against the controller
// simulator over loopback. Two states of the set: young (kept in the temporary file during
// its first two days) and committed (every poll after that: backup and data file).
//
// CPU time is that of the polling thread; the client's receiver thread and the in-process
// simulator are not in it, except in the runs marked "process", which count the whole
// process (simulator included, so an upper bound). Wall time includes the disk flushes of
// every durable replace.

#include "bench/BenchDocuments.h"
#include "bench/Summary.h"
#include "dataset/Merge.h"
#include "dataset/SerialTexts.h"
#include "link/ControllerClient.h"
#include "outputs/ExportWriter.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"
#include "tools/simulator/ControllerSimulator.h"
#include "tools/simulator/RecordGenerator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

enum class SetAge { Young, Committed };

constexpr std::int32_t THREE_DAYS = 3 * 86400;

const char* const EMPTY_HISTORY = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<DURrpl>\r\n<Robot/>\r\n<Cabinet/>\r\n</DURrpl>\r\n";

// The set as the service holds it after start-up, with its files in dir.
CDurDataSet StartedSet(const testsupport::TempDir& dir, SetAge age)
{
    CDurDataSet set = bench::MakeDataSet(dir.Path().string());
    platform::ReplaceFileDurably(set.HistoryPath, platform::FileRole::Shared, EMPTY_HISTORY);
    if (age == SetAge::Committed) {
        set.Block.Started -= THREE_DAYS;
        set.Save(set.DataPath);
        set.Save(set.BackupPath);
    } else {
        set.Save(set.TempPath);
    }
    set.Reconcile();
    return set;
}

struct PolledRecords {
    unsigned char system[CONTROLLER_SYSTEM_REPLY_SIZE];
    unsigned char axes[kAxisCount][CONTROLLER_AXIS_REPLY_SIZE];
};

PolledRecords GeneratedRecords()
{
    PolledRecords records{};
    const simulator::Identity identity;
    const auto system = simulator::GenerateRecordBytes(1, 1, 0, identity);
    std::memcpy(records.system, system.data(), sizeof records.system);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const auto bytes = simulator::GenerateRecordBytes(1, 1, axis + 1, identity);
        std::memcpy(records.axes[axis], bytes.data(), sizeof records.axes[axis]);
    }
    return records;
}

SystemRecord AsSystem(const unsigned char* bytes)
{
    SystemRecord record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

AxisRecord AsAxis(const unsigned char* bytes)
{
    AxisRecord record;
    std::memcpy(&record, bytes, sizeof record);
    return record;
}

void TakeSystem(CDurDataSet& set, const unsigned char* bytes)
{
    const SystemRecord record = AsSystem(bytes);
    set.SetSerials(RobotSerialText(record), CabinetSerialText(record));
    set.CheckIdentity("Robot");
    set.CheckIdentity("Cabinet");
    MergeSystem(set.Block.System, record);
}

void TakeAxis(CDurDataSet& set, int axis, const unsigned char* bytes)
{
    MergeAxis(set.Block.Axes[axis], AsAxis(bytes));
}

void FinishPoll(CDurDataSet& set, const std::string& exportPath)
{
    set.StoreAndCommit();
    WriteExport(set.Block, exportPath);
    set.Reconcile();
}

void BM_DataSetCycle(benchmark::State& state, SetAge age)
{
    const testsupport::TempDir dir;
    CDurDataSet set = StartedSet(dir, age);
    const std::string exportPath = dir.File("DURexp.xml");
    const PolledRecords records = GeneratedRecords();
    for (auto _ : state) {
        TakeSystem(set, records.system);
        for (int axis = 0; axis < kAxisCount; ++axis)
            TakeAxis(set, axis, records.axes[axis]);
        FinishPoll(set, exportPath);
    }
}

// Only the export writer: build the document from the block and swap the file in.
void BM_WriteExport(benchmark::State& state)
{
    const testsupport::TempDir dir;
    const CDurDataSet set = StartedSet(dir, SetAge::Committed);
    const std::string exportPath = dir.File("DURexp.xml");
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteExport(set.Block, exportPath));
}

// One poll through the controller client: the system record and six axis records, each
// acknowledged; with a set, each merged and the poll finished on the files.
void BM_Poll(benchmark::State& state, bool withDataSet, SetAge age)
{
    simulator::ControllerSimulator controller;
    CControllerClient client;
    if (!controller.Start() || !client.Startup() || !client.Connect("127.0.0.1", controller.Port())) {
        state.SkipWithError("cannot reach the simulator");
        return;
    }
    const testsupport::TempDir dir;
    CDurDataSet set = StartedSet(dir, age);
    const std::string exportPath = dir.File("DURexp.xml");
    PolledRecords records{};
    for (auto _ : state) {
        if (!client.GetSystemRecord(records.system)) {
            state.SkipWithError("system record request failed");
            break;
        }
        if (withDataSet)
            TakeSystem(set, records.system);
        client.Acknowledge(true);
        for (int axis = 0; axis < kAxisCount; ++axis) {
            if (!client.GetAxisRecord(axis, records.axes[axis])) {
                state.SkipWithError("axis record request failed");
                break;
            }
            if (withDataSet)
                TakeAxis(set, axis, records.axes[axis]);
            client.Acknowledge(true);
        }
        if (withDataSet)
            FinishPoll(set, exportPath);
    }
    client.Disconnect();
    client.Cleanup();
    controller.Stop();
}

void RegisterAll()
{
    using benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("dataset/cycle-young", BM_DataSetCycle, SetAge::Young)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("dataset/cycle-committed", BM_DataSetCycle, SetAge::Committed)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("dataset/write-export", BM_WriteExport)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("poll/link-only", BM_Poll, false, SetAge::Young)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("poll/complete-young", BM_Poll, true, SetAge::Young)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("poll/complete-committed", BM_Poll, true, SetAge::Committed)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("poll/link-only-process", BM_Poll, false, SetAge::Young)
        ->Unit(kMicrosecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("poll/complete-committed-process", BM_Poll, true, SetAge::Committed)
        ->Unit(kMicrosecond)
        ->MeasureProcessCPUTime();
}

} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    bench::SummaryReporter summary;
    return bench::RunWithSummary(argc, argv, summary);
}
