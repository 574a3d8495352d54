/*
 * Builds and reads the pieces of the registry-export text: names and string values quoted with
 * backslash escapes, ASCII names compared without regard to case, lines trimmed of blanks and
 * carriage returns, and number values converted between "dword:" text and four data bytes. The
 * functions are independent of one another. ReadDwordData uses SameRegistryName to match its
 * prefix in any case and a private hex parser for the digits, and RenderDwordData turns its bytes
 * back into text.
 */
#include "platform/RegistryTextFormat.h"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// Folds only ASCII capitals; every other byte passes unchanged, so letters outside ASCII that
// differ in case compare unequal.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One to eight digits, so the value always fits 32 bits: "FFFFFFFF" gives 4294967295, and a ninth
// digit gives nothing. A sign, a blank or an "0x" prefix is refused as a non-digit.
std::optional<std::uint32_t> ParseHexNumber(const std::string& digits)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const char l = Lower(c);
        int digit;
        if (l >= '0' && l <= '9')
            digit = l - '0';
        else if (l >= 'a' && l <= 'f')
            digit = l - 'a' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

} // namespace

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
        // pos steps onto the escaped character so that it is appended as it stands; the loop's
        // ++pos then moves past it.
        if (c == '\\') {
            if (pos + 1 >= text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"'))
                return std::nullopt;
            ++pos;
        }
        out += text[pos];
    }
    // No closing quote was found; pos is left at text.size().
    return std::nullopt;
}

bool SameRegistryName(const std::string& a, const std::string& b)
{
    // Lower keeps the length, so texts of different lengths can never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string TrimRegistryLine(const std::string& line)
{
    std::size_t begin = 0, end = line.size();
    while (begin < end && IsTrimmed(line[begin]))
        ++begin;
    while (end > begin && IsTrimmed(line[end - 1]))
        --end;
    return line.substr(begin, end - begin);
}

std::optional<std::string> ReadDwordData(const std::string& data)
{
    const std::string kind = "dword:";
    // The text must be longer than the prefix, so "dword:" alone is refused; the prefix matches in
    // any case, as in "DWORD:1a".
    if (data.size() <= kind.size() || !SameRegistryName(data.substr(0, kind.size()), kind))
        return std::nullopt;
    const auto number = ParseHexNumber(data.substr(kind.size()));
    if (!number)
        return std::nullopt;
    std::string bytes(4, '\0');
    // Least significant byte first: dword:12c (300) gives the bytes 2c 01 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((*number >> (8 * i)) & 0xFF);
    return bytes;
}

std::string RenderDwordData(const std::string& fourBytes)
{
    std::uint32_t number = 0;
    // Runs from the last byte to the first, so the first byte ends up least significant; fourBytes
    // must hold at least four bytes.
    for (std::size_t i = 4; i-- > 0;)
        number = (number << 8) | static_cast<unsigned char>(fourBytes[i]);
    char text[16];
    // %08x pads to eight lower-case digits, so the bytes 2c 01 00 00 give dword:0000012c; the 14
    // characters and the terminating zero fit in 16.
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
    return text;
}

} // namespace platform
