#include "platform/linux/RegistryText.h"

#include "platform/RegistryTextQuoting.h"

#include <cstdio>

namespace platform {
namespace {

const char kRoot[] = "HKEY_LOCAL_MACHINE\\";
const char kHeader[] = "Windows Registry Editor Version 5.00";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (IsBlank(text[begin]) || text[begin] == '\r'))
        ++begin;
    while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> ParseDword(const std::string& digits)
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

std::optional<StoredValue> ParseData(const std::string& text)
{
    const std::string data = Trim(text);
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        const auto characters = ReadQuotedRegistryText(data, pos);
        if (!characters || pos != data.size())
            return std::nullopt;
        return StoredValue{kRegSz, *characters + '\0'};
    }
    if (data.size() > 6 && SameText(data.substr(0, 6), "dword:")) {
        const auto number = ParseDword(data.substr(6));
        if (!number)
            return std::nullopt;
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>((*number >> (8 * i)) & 0xFF);
        return StoredValue{kRegDword, bytes};
    }
    return std::nullopt;
}

// The name of a value line and the position of what follows its "=".
std::optional<std::string> ParseName(const std::string& line, std::size_t& dataPos)
{
    std::size_t pos = 0;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    auto name = ReadQuotedRegistryText(line, pos);
    if (!name)
        return std::nullopt;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return std::nullopt;
    dataPos = pos + 1;
    return name;
}

bool ContinuesOnNextLine(const std::string& line)
{
    const std::string trimmed = Trim(line);
    return !trimmed.empty() && trimmed.back() == '\\';
}

} // namespace

RegistryText::RegistryText(const std::string& content)
{
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            m_lines.push_back(content.substr(start));
            m_endsWithNewline = false;
            break;
        }
        m_lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    if (!m_lines.empty() && !m_lines[0].empty() && m_lines[0].back() == '\r')
        m_crlf = true;
}

bool RegistryText::IsAnyHeader(std::size_t line) const
{
    const std::string trimmed = Trim(m_lines[line]);
    return !trimmed.empty() && trimmed.front() == '[';
}

bool RegistryText::IsKeyHeader(std::size_t line, const std::string& keyPath) const
{
    const std::string trimmed = Trim(m_lines[line]);
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']' &&
           SameText(trimmed.substr(1, trimmed.size() - 2), kRoot + keyPath);
}

bool RegistryText::HasKey(const std::string& keyPath) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (IsKeyHeader(i, keyPath))
            return true;
    return false;
}

std::size_t RegistryText::EntryLength(std::size_t first) const
{
    std::size_t last = first;
    while (last + 1 < m_lines.size() && ContinuesOnNextLine(m_lines[last]))
        ++last;
    return last - first + 1;
}

std::string RegistryText::EntryText(const Entry& entry) const
{
    std::string text;
    for (std::size_t i = entry.first; i < entry.first + entry.count; ++i) {
        std::string piece = Trim(m_lines[i]);
        if (i + 1 < entry.first + entry.count && !piece.empty())
            piece.pop_back(); // the continuation mark
        text += piece;
    }
    return text;
}

std::optional<RegistryText::Entry> RegistryText::FindEntry(const std::string& keyPath,
                                                          const std::string& name) const
{
    std::optional<Entry> found;
    bool inKey = false;
    for (std::size_t i = 0; i < m_lines.size();) {
        if (IsAnyHeader(i)) {
            inKey = IsKeyHeader(i, keyPath);
            ++i;
            continue;
        }
        const std::size_t length = EntryLength(i);
        std::size_t dataPos = 0;
        if (inKey) {
            const auto entryName = ParseName(m_lines[i], dataPos);
            if (entryName && SameText(*entryName, name))
                found = Entry{i, length};
        }
        i += length;
    }
    return found;
}

std::optional<StoredValue> RegistryText::FindValue(const std::string& keyPath,
                                                   const std::string& name) const
{
    const auto entry = FindEntry(keyPath, name);
    if (!entry)
        return std::nullopt;
    const std::string text = EntryText(*entry);
    std::size_t dataPos = 0;
    if (!ParseName(text, dataPos))
        return std::nullopt;
    return ParseData(text.substr(dataPos));
}

std::size_t RegistryText::EndOfLastSection(const std::string& keyPath) const
{
    std::size_t end = m_lines.size();
    bool inKey = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (IsAnyHeader(i)) {
            inKey = IsKeyHeader(i, keyPath);
            if (inKey)
                end = i + 1;
        } else if (inKey && !Trim(m_lines[i]).empty()) {
            end = i + 1;
        }
    }
    return end;
}

void RegistryText::InsertLine(std::size_t at, const std::string& text)
{
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), m_crlf ? text + '\r' : text);
    m_endsWithNewline = true;
}

void RegistryText::AddKey(const std::string& keyPath)
{
    if (HasKey(keyPath))
        return;
    if (m_lines.empty())
        InsertLine(0, kHeader);
    if (!Trim(m_lines.back()).empty())
        InsertLine(m_lines.size(), "");
    InsertLine(m_lines.size(), std::string("[") + kRoot + keyPath + "]");
}

bool RegistryText::SetValue(const std::string& keyPath, const std::string& name, const StoredValue& value)
{
    const auto data = RenderValue(value);
    if (!data)
        return false;
    const std::string line = QuoteRegistryText(name) + "=" + *data;
    if (const auto entry = FindEntry(keyPath, name)) {
        if (entry->count == 1 && Trim(m_lines[entry->first]) == line)
            return false;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(entry->first),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(entry->first + entry->count));
        InsertLine(entry->first, line);
        return true;
    }
    InsertLine(EndOfLastSection(keyPath), line);
    return true;
}

std::optional<std::string> RegistryText::RenderValue(const StoredValue& value)
{
    if (value.type == kRegDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
        return std::string(text);
    }
    if (value.type == kRegSz) {
        const std::string characters = value.data.substr(0, value.data.find('\0'));
        if (characters.find_first_of("\r\n") != std::string::npos)
            return std::nullopt;
        return QuoteRegistryText(characters);
    }
    return std::nullopt;
}

std::string RegistryText::Content() const
{
    std::string content;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        content += m_lines[i];
        if (i + 1 < m_lines.size() || m_endsWithNewline)
            content += '\n';
    }
    return content;
}

} // namespace platform
