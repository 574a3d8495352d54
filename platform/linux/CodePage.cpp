#include "platform/CodePage.h"
#include "platform/testing/CodePageControl.h"

#include <array>

namespace platform {

namespace {

std::array<std::uint8_t, 256> leadBytes{};
bool doubleByte = false;

} // namespace

bool IsLeadByte(unsigned char b)
{
    return doubleByte && leadBytes[b] != 0;
}

const std::uint8_t* LeadByteTable()
{
    return doubleByte ? leadBytes.data() : nullptr;
}

void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> ranges)
{
    leadBytes.fill(0);
    for (const LeadByteRange& range : ranges)
        for (unsigned b = range.first; b <= range.last; ++b)
            leadBytes[b] = 1;
    doubleByte = true;
}

void UseSingleByteCodePage()
{
    leadBytes.fill(0);
    doubleByte = false;
}

} // namespace platform
