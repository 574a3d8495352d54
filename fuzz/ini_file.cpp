// Any bytes as an ini file, read through the ini reader from a real file, checked against a
// small reading of the same text of its own.
// Input: "section", a zero byte, "key", a zero byte, then the file; an input without two
// zero bytes is all file, looked up as the office switch is ([Version] office), so that
// every ini file is a corpus file as it stands. Each input is read with the capacity of the
// office switch's buffer and with one that cuts most values.

#include "platform/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDefault = "<default>";

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// One file for the whole run, in a directory of its own that goes with the process.
class ScratchFile {
public:
    ScratchFile()
    {
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() / ("voroziver-ini-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "hw_inf.ini").string();
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    const std::string& Write(std::string_view content) const
    {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return m_path;
    }

private:
    std::filesystem::path m_dir;
    std::string m_path;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Stripped(std::string_view s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && IsSpace(s[begin]))
        ++begin;
    while (end > begin && IsSpace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The rules the reader promises: an editor's UTF-8 mark at the start is no text; comment
// lines start with ';' or '#'; only the first section of the name counts; names compare
// without ASCII case; blanks around names and values go, and one pair of matching quotes
// around a value.
std::optional<std::string> Reference(std::string_view text, std::string_view section, std::string_view key)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    enum { Before, Inside } state = Before;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = Stripped(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (state == Inside)
                return std::nullopt;
            const std::size_t close = line.find(']');
            if (close != std::string_view::npos && EqualIgnoringCase(Stripped(line.substr(1, close - 1)), section))
                state = Inside;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (state != Inside || equals == std::string_view::npos || !EqualIgnoringCase(Stripped(line.substr(0, equals)), key))
            continue;
        std::string_view value = Stripped(line.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

void CheckOne(const std::string& path, std::string_view text, std::string_view section, std::string_view key,
              std::size_t capacity)
{
    const auto expected = Reference(text, section, key);
    std::string value = expected ? *expected : std::string(kDefault);
    value.resize(capacity == 0 ? 0 : std::min(value.size(), capacity - 1));
    Check(platform::ReadIniString(section, key, kDefault, capacity, path) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFile scratch;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view section = "Version", key = "office", text = input;
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
    if (second != std::string_view::npos) {
        section = input.substr(0, first);
        key = input.substr(first + 1, second - first - 1);
        text = input.substr(second + 1);
    }
    const std::string& path = scratch.Write(text);
    CheckOne(path, text, section, key, 256);
    CheckOne(path, text, section, key, text.size() % 8);
    return 0;
}
