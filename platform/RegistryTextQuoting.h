#pragma once
// Quoted texts of the registry-export text format: names and string values stand between
// double quotes, with a backslash before every backslash and quote they hold. The settings
// file of the Linux store and the registry texts of the Windows tests share this.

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

} // namespace platform
