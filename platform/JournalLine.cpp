#include "platform/Journal.h"

namespace platform {

std::string JournalLineBytes(JournalPriority priority, const std::string& text)
{
    std::string line = "<" + std::to_string(static_cast<int>(priority)) + ">";
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 on are left: they are the code page's or UTF-8's, not control.
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    return line + "\n";
}

} // namespace platform
