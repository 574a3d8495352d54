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
// It runs until it is killed.

#include "dataset/DurDataSet.h"
#include "dataset/Merge.h"
#include "dataset/SerialTexts.h"
#include "link/ControllerClient.h"
#include "outputs/ExportWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

} // namespace

int main()
{
    const int port = std::atoi(Setting("VZ_FOOTPRINT_PORT", "6000").c_str());
    const std::string dir = Setting("VZ_FOOTPRINT_DATA", "./");
    const int loopMs = std::atoi(Setting("VZ_FOOTPRINT_LOOP_MS", "10").c_str());
    const long pollEvery = std::atol(Setting("VZ_FOOTPRINT_POLL_EVERY", "1").c_str());

    CControllerClient client;
    client.Startup();
    CDurDataSet set;
    set.Init("", "", dir + "DURdat.bin", dir + "DURdat.bak", dir + "$DURtmp.bin", dir + "DURrpl.xml");
    set.Reconcile();
    const std::string exportPath = dir + "DURexp.xml";
    for (long tick = 0;; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(loopMs));
        if (pollEvery > 1 && tick % pollEvery != 0)
            continue;
        if (!client.IsConnected() && !client.Connect("127.0.0.1", port))
            continue;
        Poll(client, set, exportPath);
    }
}
