/*
 * Edits a registry-export text line by line. The constructor splits the content into lines,
 * keeping any '\r', and notes the file's line-end style. A lookup scans for headers to track
 * whether it is inside the key and walks entries, joining lines that a trailing backslash
 * continues. A write replaces the last matching entry in place or inserts after the key's last
 * section, so every untouched line comes back unchanged through Content.
 */
#include "platform/linux/RegistryText.h"

#include "platform/RegistryTextFormat.h"

#include <utility>

namespace platform {
namespace {

// Key paths are relative to this root: keyPath "Software\X" matches the header
// [HKEY_LOCAL_MACHINE\Software\X].
const char kRoot[] = "HKEY_LOCAL_MACHINE\\";
// Written only when AddKey meets an empty file.
const char kHeader[] = "Windows Registry Editor Version 5.00";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::optional<StoredValue> ParseData(const std::string& text)
{
    const std::string data = TrimRegistryLine(text);
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        const auto characters = ReadQuotedRegistryText(data, pos);
        // Any text after the closing quote makes the value not understood.
        if (!characters || pos != data.size())
            return std::nullopt;
        // The stored data carries the string's terminating zero, so "ab" becomes 3 bytes.
        return StoredValue{kRegSz, *characters + '\0'};
    }
    if (auto bytes = ReadDwordData(data))
        return StoredValue{kRegDword, std::move(*bytes)};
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
    // Only the text after '=' is left for ParseData.
    dataPos = pos + 1;
    return name;
}

bool ContinuesOnNextLine(const std::string& line)
{
    const std::string trimmed = TrimRegistryLine(line);
    return !trimmed.empty() && trimmed.back() == '\\';
}

} // namespace

// "a\nb" gives lines "a" and "b" with m_endsWithNewline false. "a\n" gives "a" with it true. Empty
// content gives no lines and keeps it true.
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
    // The line-end style is judged from the first line alone.
    if (!m_lines.empty() && !m_lines[0].empty() && m_lines[0].back() == '\r')
        m_crlf = true;
}

bool RegistryText::IsAnyHeader(std::size_t line) const
{
    const std::string trimmed = TrimRegistryLine(m_lines[line]);
    return !trimmed.empty() && trimmed.front() == '[';
}

bool RegistryText::IsKeyHeader(std::size_t line, const std::string& keyPath) const
{
    const std::string trimmed = TrimRegistryLine(m_lines[line]);
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']' &&
           SameRegistryName(trimmed.substr(1, trimmed.size() - 2), kRoot + keyPath);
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
    // A key's header opens the key whatever the line before it asks for.
    while (last + 1 < m_lines.size() && ContinuesOnNextLine(m_lines[last]) && !IsAnyHeader(last + 1))
        ++last;
    return last - first + 1;
}

std::string RegistryText::EntryText(const Entry& entry) const
{
    std::string text;
    for (std::size_t i = entry.first; i < entry.first + entry.count; ++i) {
        std::string piece = TrimRegistryLine(m_lines[i]);
        // ContinuesOnNextLine guaranteed the trimmed line ends in a backslash, so the last
        // character is that mark.
        if (i + 1 < entry.first + entry.count && !piece.empty())
            piece.pop_back(); // the continuation mark
        text += piece;
    }
    return text;
}

// The search does not stop at a match, so the last entry of that name wins, even across repeated
// sections of the same key.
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
        // Continuation lines are skipped whole, so no part of a continued value is read as a new
        // name.
        const std::size_t length = EntryLength(i);
        std::size_t dataPos = 0;
        if (inKey) {
            const auto entryName = ParseName(m_lines[i], dataPos);
            if (entryName && SameRegistryName(*entryName, name))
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
    // The name is parsed again from the joined text, because dataPos must index that text and not
    // the first line.
    if (!ParseName(text, dataPos))
        return std::nullopt;
    return ParseData(text.substr(dataPos));
}

// Returns the line just past the last non-blank entry of the key's last section, or just past the
// header when that section is empty. For lines [hdr, "a"=1, ""], the result is 2. When the key is
// absent, it returns the line count.
std::size_t RegistryText::EndOfLastSection(const std::string& keyPath) const
{
    std::size_t end = m_lines.size();
    bool inKey = false;
    for (std::size_t i = 0; i < m_lines.size();) {
        if (IsAnyHeader(i)) {
            inKey = IsKeyHeader(i, keyPath);
            if (inKey)
                end = i + 1;
            ++i;
            continue;
        }
        const std::size_t length = EntryLength(i);
        // A line behind an entry whose last line still asks to go on would become part of it.
        if (inKey && !TrimRegistryLine(m_lines[i]).empty())
            end = ContinuesOnNextLine(m_lines[i + length - 1]) ? i : i + length;
        i += length;
    }
    return end;
}

std::string RegistryText::WithLineEnd(const std::string& text) const { return m_crlf ? text + '\r' : text; }

void RegistryText::InsertLine(std::size_t at, const std::string& text)
{
    // A last line without its line end gets the file's own when a line follows it.
    if (at == m_lines.size() && !m_endsWithNewline) {
        // Adds the file's '\r' only if the line lacks one, so it is never doubled.
        if (!m_lines.back().ends_with('\r'))
            m_lines.back() = WithLineEnd(m_lines.back());
        m_endsWithNewline = true;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), WithLineEnd(text));
}

void RegistryText::ReplaceEntry(const Entry& entry, const std::string& text)
{
    // The entry that ends a file without a final line end is replaced by a line without one:
    // the file keeps its shape, and the line before it keeps the line end it had, which may
    // not be the file's own where an editor mixed them.
    const bool endsUnended = entry.first + entry.count == m_lines.size() && !m_endsWithNewline;
    const auto first = m_lines.begin() + static_cast<std::ptrdiff_t>(entry.first);
    // Removes the continuation lines and keeps the first line as the slot for the new text.
    m_lines.erase(first + 1, first + static_cast<std::ptrdiff_t>(entry.count));
    m_lines[entry.first] = endsUnended ? text : WithLineEnd(text);
}

void RegistryText::AddKey(const std::string& keyPath)
{
    if (HasKey(keyPath))
        return;
    if (m_lines.empty())
        InsertLine(0, kHeader);
    // A blank line separates the new header from the previous content.
    if (!TrimRegistryLine(m_lines.back()).empty())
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
        // A multi-line entry is always rewritten, even when its joined value matches, because only
        // a single identical line counts as unchanged.
        if (entry->count == 1 && TrimRegistryLine(m_lines[entry->first]) == line)
            return false;
        ReplaceEntry(*entry, line);
        return true;
    }
    InsertLine(EndOfLastSection(keyPath), line);
    return true;
}

std::optional<std::string> RegistryText::RenderValue(const StoredValue& value)
{
    // A DWORD renders only with exactly 4 bytes. Other sizes and types cannot be written.
    if (value.type == kRegDword && value.data.size() == 4)
        return RenderDwordData(value.data);
    if (value.type == kRegSz) {
        // The string stops at its first zero, so "ab\0" renders as "ab".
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
        // Only a final line read without its line end stays without '\n'.
        if (i + 1 < m_lines.size() || m_endsWithNewline)
            content += '\n';
    }
    return content;
}

} // namespace platform
