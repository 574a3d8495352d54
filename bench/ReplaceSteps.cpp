// Where the disk's writes of one store go. A committed store replaces the backup and the data
// file durably and then swaps the export in without a flush; this program makes those stores
// through the file layer, one step at a time, and reads the device's counters after each
// step, so that the figures of bench/wear.sh can be split by step. For comparison it also
// counts, in total, the same store made by the file layer's own call and a young store (one
// copy, the temporary file, and the export).
//
// Usage: replace_steps DIRECTORY STORES [DEVICE_STAT]
//   DEVICE_STAT  /sys/block/<device>/stat of the file system DIRECTORY lives on; without it the
//                figures are this process's own write_bytes (/proc/self/io).

#include "bench/DeviceWrites.h"
#include "dataset/Records.h"
#include "platform/FileSystem.h"
#include "platform/Files.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using platform::FileRole;
using platform::FileVisibility;

// The steps of a committed store, in their order.
enum Step { kCopiesWritten, kFirstFlush, kSecondFlush, kRenames, kDirectoryFlush, kExport, kStepCount };

const char* const kStepNames[kStepCount] = {
    "both temporaries written (write-back waited for)",
    "flush of the backup's temporary",
    "flush of the data file's temporary",
    "both renames",
    "flush of the directory",
    "export swapped in, no flush",
};

// Adds what the device wrote since the last mark to a step. The export's write-back, which
// its rename starts, ends a moment after the call: every mark waits that moment.
class StepMeter {
public:
    explicit StepMeter(std::string statPath) : m_statPath(std::move(statPath)) {}

    bool Begin() { return ReadWrites(m_statPath, m_last); }
    bool Mark(DeviceWrites& total)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        DeviceWrites now;
        if (!ReadWrites(m_statPath, now))
            return false;
        total.requests += now.requests - m_last.requests;
        total.bytes += now.bytes - m_last.bytes;
        m_last = now;
        return true;
    }

private:
    std::string m_statPath;
    DeviceWrites m_last;
};

struct Files {
    std::string backup, data, temporary, exportFile;
};

std::unique_ptr<platform::WritableFile> StartedCopy(platform::FileSystem& fileSystem, const std::string& path,
                                                    const DataSetBlock& block)
{
    std::unique_ptr<platform::WritableFile> file = fileSystem.CreateBeside(path, FileRole::Own, FileVisibility::Hidden);
    if (!file || !file->Append(reinterpret_cast<const char*>(&block), sizeof block))
        return nullptr;
    file->StartWriteBack();
    return file;
}

// The committed store as the file layer makes it (ReplaceFilesDurably), step by step.
bool CommittedStoreInSteps(const Files& files, const DataSetBlock& block, const std::string& exportText,
                           StepMeter& meter, std::array<DeviceWrites, kStepCount>& steps)
{
    platform::FileSystem& fileSystem = platform::ActiveFileSystem();
    const std::string targets[2] = {files.backup, files.data};
    std::unique_ptr<platform::WritableFile> copies[2];
    std::string temporaries[2];
    for (int i = 0; i < 2; ++i) {
        copies[i] = StartedCopy(fileSystem, targets[i], block);
        if (!copies[i])
            return false;
        temporaries[i] = copies[i]->Path();
    }
    for (auto& copy : copies)
        copy->FinishWriteBack();
    bool done = meter.Mark(steps[kCopiesWritten]);
    for (int i = 0; done && i < 2; ++i)
        done = copies[i]->Sync() && copies[i]->Close() && meter.Mark(steps[kFirstFlush + i]);
    for (int i = 0; done && i < 2; ++i)
        done = fileSystem.RenameOver(temporaries[i], targets[i]) == platform::RenameResult::Renamed;
    return done && meter.Mark(steps[kRenames]) && fileSystem.FlushDirectoryOf(files.data) &&
           meter.Mark(steps[kDirectoryFlush]) &&
           platform::ReplaceFileAtomically(files.exportFile, FileRole::Shared, exportText) &&
           meter.Mark(steps[kExport]);
}

bool CommittedStore(const Files& files, const DataSetBlock& block, const std::string& exportText)
{
    const platform::FileReplacement copies[] = {
        {files.backup, FileRole::Own, &block, sizeof block, FileVisibility::Hidden},
        {files.data, FileRole::Own, &block, sizeof block, FileVisibility::Hidden},
    };
    return platform::ReplaceFilesDurably(copies) == 2 &&
           platform::ReplaceFileAtomically(files.exportFile, FileRole::Shared, exportText);
}

bool YoungStore(const Files& files, const DataSetBlock& block, const std::string& exportText)
{
    return platform::ReplaceFileDurably(files.temporary, FileRole::Own, &block, sizeof block,
                                        FileVisibility::Hidden) &&
           platform::ReplaceFileAtomically(files.exportFile, FileRole::Shared, exportText);
}

// A store changes the block and the export as a poll does: a counter and the poll time.
void NextPoll(DataSetBlock& block, std::string& exportText, int poll)
{
    block.System.CT = poll;
    std::snprintf(exportText.data(), 12, "%011d", poll);
    exportText[11] = ' ';
}

template <typename Store>
bool MeasureTotal(const char* name, int stores, const std::string& statPath, DataSetBlock& block,
                  std::string& exportText, Store store)
{
    for (int i = 0; i < 20; ++i) // the files exist and the journal is warm before counting
        if (NextPoll(block, exportText, -i), !store())
            return false;
    DeviceWrites before, after;
    if (!ReadWrites(statPath, before))
        return false;
    for (int i = 0; i < stores; ++i) {
        NextPoll(block, exportText, i);
        if (!store())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the service's pace
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!ReadWrites(statPath, after))
        return false;
    std::printf("%-46s %6.1f KiB %6.2f writes\n", name,
                static_cast<double>(after.bytes - before.bytes) / 1024 / stores,
                static_cast<double>(after.requests - before.requests) / stores);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: replace_steps DIRECTORY STORES [DEVICE_STAT]\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const int stores = std::atoi(argv[2]);
    const std::string statPath = argc == 4 ? argv[3] : "";
    const Files files{dir + "DURdat.bak", dir + "DURdat.bin", dir + "$DURtmp.bin", dir + "DURexp.xml"};
    DataSetBlock block{};
    std::memset(&block, 0x5a, sizeof block);
    std::string exportText(3700, 'x'); // about the size of the service's export

    std::printf("per store, over %d stores:\n", stores);
    const bool totals =
        MeasureTotal("young: temporary file + export", stores, statPath, block, exportText,
                     [&] { return YoungStore(files, block, exportText); }) &&
        MeasureTotal("committed: backup and data file + export", stores, statPath, block, exportText,
                     [&] { return CommittedStore(files, block, exportText); });
    if (!totals) {
        std::fprintf(stderr, "replace_steps: a store in %s failed, or the writes could not be counted\n", argv[1]);
        return 1;
    }

    std::array<DeviceWrites, kStepCount> steps{};
    StepMeter meter(statPath);
    for (int i = 0; i < stores; ++i) {
        NextPoll(block, exportText, i);
        if (!meter.Begin() || !CommittedStoreInSteps(files, block, exportText, meter, steps)) {
            std::fprintf(stderr, "replace_steps: a committed store in %s failed\n", argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("committed store by step (its export's file metadata goes with the next store's first flush):\n");
    for (int step = 0; step < kStepCount; ++step)
        std::printf("  %-48s %6.1f KiB %6.2f writes\n", kStepNames[step],
                    static_cast<double>(steps[step].bytes) / 1024 / stores,
                    static_cast<double>(steps[step].requests) / stores);
    return 0;
}
