#include "platform/testing/CodePageControl.h"
#include "platform/testing/CodePageOverride.h"

#include <array>

namespace platform {
namespace {

std::array<std::uint8_t, 256> g_leadBytes{};
const testing::ReplacementCodePage g_doubleByte{g_leadBytes.data()};
const testing::ReplacementCodePage g_singleByte{};

} // namespace

void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> ranges)
{
    g_leadBytes.fill(0);
    for (const LeadByteRange& range : ranges)
        for (unsigned b = range.first; b <= range.last; ++b)
            g_leadBytes[b] = 1;
    testing::InstallCodePage(&g_doubleByte);
}

void UseSingleByteCodePage()
{
    testing::InstallCodePage(&g_singleByte);
}

} // namespace platform
