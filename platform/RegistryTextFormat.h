#pragma once
// Pieces of the registry-export text format shared by the settings file of the Linux store
// and the registry texts of the Windows tests: quoted names and string values, names and
// key paths compared without regard to case, and number values written as "dword:".

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// text between quotes, its backslashes and quotes escaped.
std::string QuoteRegistryText(const std::string& text);

// The quoted text that opens at text[pos], its escapes undone; pos is left behind the
// closing quote. Nothing when text[pos] is no quote, the closing quote is missing, or a
// backslash escapes anything but a backslash or a quote.
std::optional<std::string> ReadQuotedRegistryText(const std::string& text, std::size_t& pos);

// Names and key paths are the same when they differ only in the case of ASCII letters.
bool SameRegistryName(const std::string& a, const std::string& b);

// The line without the blanks and carriage returns around it.
std::string TrimRegistryLine(const std::string& line);

// The four data bytes of a number value (least significant first) from "dword:" and one to
// eight hexadecimal digits of either case; nothing for any other text.
std::optional<std::string> ReadDwordData(const std::string& data);

// "dword:" and eight lower-case hexadecimal digits for the four data bytes of a number value.
std::string RenderDwordData(const std::string& fourBytes);

} // namespace platform
