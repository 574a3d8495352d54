/*
 * Finds one value in an INI-style file: section and key names match without regard to ASCII case,
 * and lines starting with ';' or '#' are skipped. Backslashes in the path become forward slashes
 * before opening. A missing file, section or key gives the default, and either result is cut to
 * fit a buffer of the given capacity, leaving room for a terminator.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace platform {
namespace {

std::string_view Trim(std::string_view text)
{
    // Six blank characters count: space, tab, carriage return, line feed, form feed and vertical
    // tab.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    // Folds only ASCII 'A' to 'Z' by adding 32; every other byte must match exactly.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view Unquote(std::string_view value)
{
    // One pair of matching outer quotes is removed: "\"abc\"" becomes abc, while a lone quote or
    // mismatched quotes stay as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string WithForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::optional<std::string> FindValue(std::istream& in, std::string_view section, std::string_view key)
{
    bool inSection = false;
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        std::string_view text = line;
        if (firstLine && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3); // a byte-order mark written by an editor
        firstLine = false;
        text = Trim(text);
        if (text.empty() || text.front() == ';' || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // Only the first section of the name counts, as the controller's own reader has it.
            if (inSection)
                return std::nullopt;
            const std::size_t close = text.find(']');
            // The name sits between '[' and the first ']', trimmed: "[ Main ]" matches section
            // Main, and a header without ']' ends any match.
            inSection = close != std::string_view::npos && SameName(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        // The line splits at its first '=', so the value may contain further '=' signs; the first
        // matching key wins.
        const std::size_t equals = text.find('=');
        if (inSection && equals != std::string_view::npos && SameName(Trim(text.substr(0, equals)), key))
            return std::string(Unquote(Trim(text.substr(equals + 1))));
    }
    return std::nullopt;
}

} // namespace

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          std::size_t capacity, const std::string& path)
{
    std::ifstream in(WithForwardSlashes(path), std::ios::binary);
    std::optional<std::string> value;
    if (in)
        value = FindValue(in, section, key);
    std::string result = value ? std::move(*value) : std::string(defaultValue);
    // Capacity counts a terminator: a value "abcdef" with capacity 4 becomes "abc", and capacity 0
    // gives an empty string.
    if (capacity == 0)
        return {};
    if (result.size() > capacity - 1)
        result.resize(capacity - 1);
    return result;
}

} // namespace platform
