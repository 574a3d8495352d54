#include "platform/testing/TemporaryNameControl.h"

#include "platform/EnvWrapper.h"
#include "platform/testing/SwitchedLayer.h"

#include <atomic>

namespace platform {
namespace {

// Changes only the random part of temporaries' names: it counts up.
class CountedNames final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;

    std::uint64_t DrawTemporaryName() override { return m_next++; }

    void CountFrom(std::uint64_t first) { m_next = first; }

private:
    std::atomic<std::uint64_t> m_next{0};
};

} // namespace

void DrawTemporaryNamesFrom(std::uint64_t first)
{
    LayerOfSwitch<CountedNames>().On().CountFrom(first);
}

void DrawTemporaryNamesAtRandom() { LayerOfSwitch<CountedNames>().Off(); }

} // namespace platform
