#include "platform/testing/CodePageControl.h"

#include "platform/EnvWrapper.h"
#include "platform/testing/SwitchedLayer.h"

#include <array>
#include <atomic>

namespace platform {
namespace {

// Changes only the code page.
class ChosenCodePage final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;

    const std::uint8_t* LeadByteTable() override { return m_leadBytes.load(); }

    // nullptr: single-byte. The caller keeps the table alive while it is chosen.
    void Choose(const std::uint8_t* leadBytes) { m_leadBytes.store(leadBytes); }

private:
    std::atomic<const std::uint8_t*> m_leadBytes{nullptr};
};

std::array<std::uint8_t, 256> g_leadBytes{};

} // namespace

void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> ranges)
{
    g_leadBytes.fill(0);
    for (const LeadByteRange& range : ranges)
        for (unsigned b = range.first; b <= range.last; ++b)
            g_leadBytes[b] = 1;
    LayerOfSwitch<ChosenCodePage>().On().Choose(g_leadBytes.data());
}

void UseSingleByteCodePage()
{
    LayerOfSwitch<ChosenCodePage>().On().Choose(nullptr);
}

} // namespace platform
