#include "platform/testing/ComAllocationFaults.h"

#include "platform/EnvWrapper.h"
#include "platform/testing/SwitchedLayer.h"

#include <atomic>

namespace platform {
namespace {

// Changes only the COM runtime's allocations: a fixed number succeed, then every one fails.
class ComAllocationBudget final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;

    // Allocations may come from several threads at once: each takes one of the allowed ones.
    bool MayAllocateCom() override
    {
        int allowed = m_allowed.load();
        while (allowed > 0) {
            if (m_allowed.compare_exchange_weak(allowed, allowed - 1))
                return true;
        }
        return false;
    }

    void Allow(int allocations) { m_allowed.store(allocations); }

private:
    std::atomic<int> m_allowed{0};
};

} // namespace

void FailComAllocationsAfter(int allowed)
{
    SwitchedLayer<ComAllocationBudget>& budget = LayerOfSwitch<ComAllocationBudget>();
    if (allowed < 0)
        budget.Off();
    else
        budget.On().Allow(allowed);
}

} // namespace platform
