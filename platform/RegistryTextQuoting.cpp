/*
 * Quotes names and string values by putting a backslash before each backslash and quote, and reads
 * such quoted text back, undoing the escapes and leaving pos behind the closing quote.
 */
#include "platform/RegistryTextQuoting.h"

namespace platform {

std::string QuoteRegistryText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> ReadQuotedRegistryText(const std::string& text, std::size_t& pos)
{
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            if (pos + 1 >= text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"'))
                return std::nullopt;
            ++pos;
        }
        out += text[pos];
    }
    return std::nullopt;
}

} // namespace platform
