#include "platform/testing/ComAllocationFaults.h"
#include "platform/testing/ComAllocationOverride.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> g_allocationsAllowed{0};

// Allocations may come from several threads at once: each takes one of the allowed ones.
bool TakeAllowedAllocation()
{
    int allowed = g_allocationsAllowed.load();
    while (allowed > 0) {
        if (g_allocationsAllowed.compare_exchange_weak(allowed, allowed - 1))
            return true;
    }
    return false;
}

} // namespace

void FailComAllocationsAfter(int allowed)
{
    if (allowed < 0) {
        testing::InstallComAllocationGate(nullptr);
        return;
    }
    g_allocationsAllowed.store(allowed);
    testing::InstallComAllocationGate(&TakeAllowedAllocation);
}

} // namespace platform
