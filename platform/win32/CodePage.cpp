/*
 * Reads the ANSI code page's lead-byte ranges once per process into a 256-entry table. That table
 * is handed out only when the code page is double-byte, and nullptr otherwise. LeadByteTable asks
 * the current environment instead, which a test layer can replace.
 */
#include "platform/CodePage.h"
#include "platform/Env.h"
#include "platform/SystemServices.h"

#include <array>
#include <windows.h>

namespace platform {
namespace {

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
        // LeadByte holds inclusive pairs ended by a zero byte; a pair 0x81, 0x84 marks the four
        // entries 0x81 to 0x84.
        for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
                built.leadBytes[b] = 1;
        built.doubleByte = true;
        return built;
    }();
    return table;
}

} // namespace

const std::uint8_t* SystemLeadByteTable()
{
    const SystemTable& table = SystemLeadBytes();
    return table.doubleByte ? table.leadBytes.data() : nullptr;
}

const std::uint8_t* LeadByteTable() { return Env::Current().LeadByteTable(); }

} // namespace platform
