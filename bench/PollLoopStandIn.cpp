// A stand-in for the service's main cycle, built from the same parts: connect once, then
// per tick a full poll (system record and six axis records, each merged and acknowledged;
// store, export, reconcile). bench/footprint.sh runs it with --standin, to show the
// footprint of the parts apart from the application shell.
//
// Settings come from the environment that footprint.sh sets for it:
//   VZ_FOOTPRINT_PORT     the simulator's port on 127.0.0.1
//   VZ_FOOTPRINT_DATA     data directory, ending in '/'
//   VZ_FOOTPRINT_LOOP_MS  pause between ticks in milliseconds
//   VZ_FOOTPRINT_POLL_EVERY  a full poll on the first tick and then on every n-th
//   VZ_FOOTPRINT_METRICS  full path of a metrics file to rewrite after every poll, as the
//                         service does with DURmetrics (without the maintenance items)
//   VZ_FOOTPRINT_POLLS    when set, the loop ends after this many complete polls and prints
//                         what the file operations beneath them cost per poll (bench/wear.sh)
// Otherwise it runs until it is killed.

#include "dataset/DurDataSet.h"
#include "dataset/Merge.h"
#include "dataset/SerialTexts.h"
#include "link/ControllerClient.h"
#include "outputs/ExportWriter.h"
#include "outputs/MetricsFile.h"
#include "platform/Env.h"

#include "bench/CountingFileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <thread>

namespace {

std::string Setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// One full poll as the main cycle does it; false when a request failed.
bool Poll(CControllerClient& client, CDurDataSet& set, const std::string& exportPath)
{
    unsigned char system[CONTROLLER_SYSTEM_REPLY_SIZE] = {};
    if (!client.GetSystemRecord(system))
        return false;
    SystemRecord record;
    std::memcpy(&record, system, sizeof record);
    set.SetSerials(RobotSerialText(record), CabinetSerialText(record));
    set.CheckIdentity("Robot");
    set.CheckIdentity("Cabinet");
    MergeSystem(set.Block.System, record);
    client.Acknowledge(true);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        unsigned char buffer[CONTROLLER_AXIS_REPLY_SIZE] = {};
        if (!client.GetAxisRecord(axis, buffer))
            return false;
        AxisRecord axisRecord;
        std::memcpy(&axisRecord, buffer, sizeof axisRecord);
        MergeAxis(set.Block.Axes[axis], axisRecord);
        client.Acknowledge(true);
    }
    set.StoreAndCommit();
    WriteExport(set.Block, exportPath);
    set.Reconcile();
    return true;
}

void PrintPerPoll(const FileOperationCounts& counts, long polls)
{
    const double n = static_cast<double>(polls);
    std::printf("file operations per poll over %ld polls: %.2f file flushes, %.2f directory flushes, %.2f renames "
                "(%.2f of unchanged bytes), %.2f files created, %.2f removals, %.0f bytes written\n",
                polls, counts.fileFlushes / n, counts.directoryFlushes / n, counts.renames / n,
                counts.unchangedRenames / n, counts.creates / n, counts.removals / n, counts.bytesAppended / n);
}

} // namespace

int main()
{
    const int port = std::atoi(Setting("VZ_FOOTPRINT_PORT", "6000").c_str());
    const std::string dir = Setting("VZ_FOOTPRINT_DATA", "./");
    const int loopMs = std::atoi(Setting("VZ_FOOTPRINT_LOOP_MS", "10").c_str());
    const long pollEvery = std::atol(Setting("VZ_FOOTPRINT_POLL_EVERY", "1").c_str());
    const std::string metricsPath = Setting("VZ_FOOTPRINT_METRICS", "");
    const long pollLimit = std::atol(Setting("VZ_FOOTPRINT_POLLS", "0").c_str());

    // Counted only when asked for, so that the footprint measures the parts alone.
    std::optional<CountingEnv> counting;
    if (pollLimit > 0) {
        counting.emplace(platform::Env::Current());
        platform::Env::SetCurrent(*counting);
    }

    CControllerClient client;
    client.Startup();
    CDurDataSet set;
    set.Init("", "", dir + "DURdat.bin", dir + "DURdat.bak", dir + "$DURtmp.bin", dir + "DURrpl.xml");
    set.Reconcile();
    const std::string exportPath = dir + "DURexp.xml";
    PollHealth health;
    const FileOperationCounts atStart = counting ? counting->Counts() : FileOperationCounts{};
    long polls = 0;
    for (long tick = 0; pollLimit == 0 || polls < pollLimit; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(loopMs));
        if (pollEvery > 1 && tick % pollEvery != 0)
            continue;
        if (!client.IsConnected() && !client.Connect("127.0.0.1", port))
            continue;
        ++health.polls;
        if (Poll(client, set, exportPath))
            ++polls;
        else
            ++health.failedPolls;
        if (!metricsPath.empty())
            WriteMetricsFile(metricsPath, RenderMetrics(set.Block, set.IsYoung(), health, {}));
    }
    FileOperationCounts counts = counting->Counts();
    counts.creates -= atStart.creates;
    counts.bytesAppended -= atStart.bytesAppended;
    counts.fileFlushes -= atStart.fileFlushes;
    counts.renames -= atStart.renames;
    counts.directoryFlushes -= atStart.directoryFlushes;
    counts.removals -= atStart.removals;
    PrintPerPoll(counts, polls);
    platform::Env::SetCurrent(platform::Env::Default());
    return 0;
}
