#include "platform/CodePage.h"
#include "platform/testing/CodePageControl.h"

#include <array>
#include <windows.h>

namespace platform {
namespace {

// The system's ANSI code page unless a test has chosen one.
enum class Choice { System, SingleByte, DoubleByte };

Choice g_choice = Choice::System;
std::array<std::uint8_t, 256> g_testLeadBytes{};

struct SystemTable {
    std::array<std::uint8_t, 256> leadBytes{};
    bool doubleByte = false;
};

// The code page does not change while the process runs, so its lead bytes are read once.
const SystemTable& SystemLeadBytes()
{
    static const SystemTable table = [] {
        SystemTable built;
        CPINFO info{};
        if (!::GetCPInfo(CP_ACP, &info) || info.MaxCharSize < 2)
            return built;
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
                built.leadBytes[b] = 1;
        built.doubleByte = true;
        return built;
    }();
    return table;
}

} // namespace

bool IsLeadByte(unsigned char b)
{
    switch (g_choice) {
    case Choice::SingleByte:
        return false;
    case Choice::DoubleByte:
        return g_testLeadBytes[b] != 0;
    case Choice::System:
        break;
    }
    return ::IsDBCSLeadByte(b) != FALSE;
}

const std::uint8_t* LeadByteTable()
{
    switch (g_choice) {
    case Choice::SingleByte:
        return nullptr;
    case Choice::DoubleByte:
        return g_testLeadBytes.data();
    case Choice::System:
        break;
    }
    const SystemTable& table = SystemLeadBytes();
    return table.doubleByte ? table.leadBytes.data() : nullptr;
}

void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> ranges)
{
    g_testLeadBytes.fill(0);
    for (const LeadByteRange& range : ranges)
        for (unsigned b = range.first; b <= range.last; ++b)
            g_testLeadBytes[b] = 1;
    g_choice = Choice::DoubleByte;
}

void UseSingleByteCodePage()
{
    g_testLeadBytes.fill(0);
    g_choice = Choice::SingleByte;
}

} // namespace platform
