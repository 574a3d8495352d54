#include "platform/Journal.h"

namespace platform {

std::string JournalLineBytes(JournalPriority priority, const std::string& text)
{
    // Built by appending: the priority is one digit.
    std::string line;
    line.reserve(text.size() + 4);
    line += '<';
    line += static_cast<char>('0' + static_cast<int>(priority));
    line += '>';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 on are left: they are the code page's or UTF-8's, not control.
        line += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    line += '\n';
    return line;
}

} // namespace platform
