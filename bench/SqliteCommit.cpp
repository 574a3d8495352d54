// The reference for what one durable store of the data set costs the disk: SQLite committing
// the same block, one transaction per store, in write-ahead-log mode with synchronous=FULL
// (every commit flushed to the disk before it returns). bench/wear.sh runs it on the file
// system the service's figures come from. SQLite is linked here and nowhere else.
//
// Usage: sqlite_commit DATABASE COMMITS [DEVICE_STAT]
//   DEVICE_STAT  /sys/block/<device>/stat of the file system DATABASE lives on; without it the
//                figures are this process's own write_bytes (/proc/self/io), which counts what
//                it handed to the file system, not what reached the device.

#include "bench/DeviceWrites.h"
#include "dataset/Records.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Execute(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "sqlite_commit: %s: %s\n", sql, message != nullptr ? message : "failed");
    sqlite3_free(message);
    return false;
}

// One durable store: the block, changed as a poll changes it, in a transaction of its own.
bool Commit(sqlite3_stmt* store, DataSetBlock& block, std::int32_t poll)
{
    block.System.CT = poll;
    sqlite3_reset(store);
    sqlite3_bind_blob(store, 1, &block, static_cast<int>(sizeof block), SQLITE_STATIC);
    return sqlite3_step(store) == SQLITE_DONE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: sqlite_commit DATABASE COMMITS [DEVICE_STAT]\n");
        return 2;
    }
    const int commits = std::atoi(argv[2]);
    const std::string statPath = argc == 4 ? argv[3] : "";

    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite_commit: cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_stmt* store = nullptr;
    const bool ready = Execute(db, "PRAGMA journal_mode=WAL") && Execute(db, "PRAGMA synchronous=FULL") &&
        Execute(db, "CREATE TABLE IF NOT EXISTS dataset (id INTEGER PRIMARY KEY, block BLOB NOT NULL)") &&
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO dataset (id, block) VALUES (1, ?)", -1, &store, nullptr) ==
            SQLITE_OK;
    DataSetBlock block{};
    std::memset(&block, 0x5a, sizeof block);
    // A few commits first, so that the log and the table exist before anything is counted.
    bool stored = ready;
    for (int i = 0; stored && i < 20; ++i)
        stored = Commit(store, block, -i);
    DeviceWrites before;
    DeviceWrites after;
    const bool counted = ReadWrites(statPath, before);
    const double cpuBefore = CpuSeconds();
    for (int i = 0; stored && i < commits; ++i)
        stored = Commit(store, block, i);
    const double cpu = CpuSeconds() - cpuBefore;
    const bool countedAfter = ReadWrites(statPath, after);
    sqlite3_finalize(store);
    sqlite3_close(db);
    if (!stored || !counted || !countedAfter) {
        std::fprintf(stderr, "sqlite_commit: %s\n", stored ? "the writes could not be counted" : "a commit failed");
        return 1;
    }
    const double n = commits;
    std::printf("sqlite %d commits of %zu bytes: %.1f KiB and %.2f device writes per commit, CPU %.0f us per commit\n",
                commits, sizeof block, static_cast<double>(after.bytes - before.bytes) / 1024 / n,
                static_cast<double>(after.requests - before.requests) / n, cpu * 1e6 / n);
    return 0;
}
