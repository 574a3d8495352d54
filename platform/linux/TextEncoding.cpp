/*
 * Turns a settings file's bytes into 8-bit text in memory and back, keeping the encoding found so
 * the file can be written out as it came. DecodeText detects the encoding from a byte-order mark,
 * or from a zero byte beside a printable ASCII character. It strips the mark and converts UTF-16
 * to UTF-8, passing other encodings through unchanged. EncodeText puts the mark back and, for
 * UTF-16, converts the UTF-8 again, refusing text that would not read back the same.
 */
#include "platform/linux/TextEncoding.h"

#include <cstddef>
#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// A lead unit 0xD800 to 0xDBFF followed by a trail unit 0xDC00 to 0xDFFF forms one code point
// above 0xFFFF.
bool IsLeadSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsBigEndian(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16Be || encoding == TextEncoding::Utf16BeWithMark;
}

// Empty for encodings without a mark, so removing or prepending it changes nothing for them.
std::string_view MarkOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8WithMark: return kUtf8Mark;
    case TextEncoding::Utf16LeWithMark: return kUtf16LeMark;
    case TextEncoding::Utf16BeWithMark: return kUtf16BeMark;
    default: return {};
    }
}

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// substr shortens rather than throws on short input, so a one-byte file just fails each test.
// Without a mark, 'A' then a zero byte reads as little-endian UTF-16 and a zero byte then 'A' as
// big-endian; anything else is 8-bit.
TextEncoding Detect(std::string_view bytes)
{
    if (bytes.substr(0, 3) == kUtf8Mark)
        return TextEncoding::Utf8WithMark;
    if (bytes.substr(0, 2) == kUtf16LeMark)
        return TextEncoding::Utf16LeWithMark;
    if (bytes.substr(0, 2) == kUtf16BeMark)
        return TextEncoding::Utf16BeWithMark;
    if (bytes.size() >= 2 && IsPrintableAscii(bytes[0]) && bytes[1] == '\0')
        return TextEncoding::Utf16Le;
    if (bytes.size() >= 2 && bytes[0] == '\0' && IsPrintableAscii(bytes[1]))
        return TextEncoding::Utf16Be;
    return TextEncoding::EightBit;
}

// Chooses the sequence length by size, e.g. U+00E9 gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9;
// surrogate values take the three-byte branch like any other value below 0x10000.
void AppendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    // Builds unit i from bytes 2i and 2i+1 in the file's byte order; bytes 0x41 0x00 give 0x0041
    // when little-endian.
    auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (std::uint32_t{first} << 8 | second) : (std::uint32_t{second} << 8 | first);
    };
    // An odd trailing byte would be dropped; DecodeText rejects odd sizes before calling.
    const std::size_t units = bytes.size() / 2;
    std::string text;
    // One byte per unit is exact for ASCII; longer characters grow the string.
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = unitAt(i);
        if (IsLeadSurrogate(unit) && i + 1 < units && IsTrailSurrogate(unitAt(i + 1))) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else {
            AppendUtf8(text, unit); // unpaired surrogates too, so that nothing is lost
        }
    }
    return text;
}

// The code point of the UTF-8 sequence at text[pos] in its shortest form; pos moves past it.
std::optional<std::uint32_t> ReadUtf8(std::string_view text, std::size_t& pos)
{
    // pos must be below text.size(). Answers nothing, with pos unchanged, for an invalid or
    // continuation lead byte, a cut-off sequence, a bad continuation byte, an overlong form or a
    // value above 0x10FFFF.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    std::uint32_t codePoint;
    std::uint32_t smallest;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        // Surrogate values (lead byte 0xED) pass here; they are how decoding stored unpaired
        // surrogates.
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    // smallest catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (codePoint < smallest || codePoint > 0x10FFFF)
        return std::nullopt;
    pos += length;
    return codePoint;
}

// Writes one 16-bit unit as two bytes, high byte first for big-endian, low byte first otherwise.
void AppendUnit(std::string& out, std::uint32_t unit, bool bigEndian)
{
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

std::optional<std::string> EncodeUtf16(std::string_view text, bool bigEndian)
{
    std::string bytes;
    bytes.reserve(2 * text.size());
    bool afterLeadSurrogate = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto codePoint = ReadUtf8(text, pos);
        // A pair written as two sequences would read back as one character.
        if (!codePoint || (afterLeadSurrogate && IsTrailSurrogate(*codePoint)))
            return std::nullopt;
        // A lone lead or trail surrogate is written back as a single unit, as decoding read it.
        afterLeadSurrogate = IsLeadSurrogate(*codePoint);
        if (*codePoint >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600; 0xF600 >> 10 = 0x3D gives lead 0xD83D, and
            // 0xF600 & 0x3FF = 0x200 gives trail 0xDE00.
            AppendUnit(bytes, 0xD800 + ((*codePoint - 0x10000) >> 10), bigEndian);
            AppendUnit(bytes, 0xDC00 + ((*codePoint - 0x10000) & 0x3FF), bigEndian);
        } else {
            AppendUnit(bytes, *codePoint, bigEndian);
        }
    }
    return bytes;
}

// Both UTF-8 kinds keep the text's bytes as they are; the other four are UTF-16.
bool IsUtf16(TextEncoding encoding) { return encoding != TextEncoding::EightBit && encoding != TextEncoding::Utf8WithMark; }

} // namespace

std::optional<DecodedText> DecodeText(std::string_view bytes)
{
    DecodedText decoded;
    decoded.encoding = Detect(bytes);
    // Drops only the mark; without one, the zero byte that identified UTF-16 stays part of the
    // first character.
    bytes.remove_prefix(MarkOf(decoded.encoding).size());
    if (!IsUtf16(decoded.encoding)) {
        decoded.text = std::string(bytes);
        return decoded;
    }
    if (bytes.size() % 2 != 0)
        return std::nullopt; // cut in the middle of a character: not a file to rewrite
    decoded.text = DecodeUtf16(bytes, IsBigEndian(decoded.encoding));
    return decoded;
}

std::optional<std::string> EncodeText(std::string_view text, TextEncoding encoding)
{
    // Starts with the mark, empty when the encoding has none, then appends the text unchanged or
    // as UTF-16 units.
    std::string bytes(MarkOf(encoding));
    if (!IsUtf16(encoding))
        return bytes.append(text);
    const auto units = EncodeUtf16(text, IsBigEndian(encoding));
    if (!units)
        return std::nullopt;
    return bytes + *units;
}

} // namespace platform
