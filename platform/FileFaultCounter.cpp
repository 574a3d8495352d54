/*
 * Numbers file operations from one after each InjectFileFault, failing number FailAt and, when
 * Persistent, every later one; a FailAt of zero or less fails none. With FailAt 3, operations 1
 * and 2 pass, 3 fails, 4 passes unless Persistent.
 */
#include "platform/FileFaultCounter.h"

#include "platform/Files.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_operations{0};
std::atomic<int> g_failAt{0};
std::atomic<bool> g_failPersistent{false};

} // namespace

bool FileOperationFails()
{
    const int number = ++g_operations;
    const int failAt = g_failAt.load();
    if (failAt <= 0)
        return false;
    return number == failAt || (g_failPersistent.load() && number > failAt);
}

void InjectFileFault(FileFault fault)
{
    g_failAt = fault.FailAt;
    g_failPersistent = fault.Persistent;
    g_operations = 0;
}

void ClearFileFault() { InjectFileFault(FileFault{}); }

int CountedFileOperations() { return g_operations.load(); }

} // namespace platform
