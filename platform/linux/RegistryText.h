#pragma once
// The settings store's file in memory: a registry-export text whose lines are kept as they
// were read, so that keys, values, comments and anything else this system does not
// understand come out of a rewrite unchanged. Only the entries that are set are rewritten.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace platform {

struct StoredValue {
    std::uint32_t type = 0;
    std::string data; // what a query copies out: a string's characters and its zero, or 4 bytes
};

class RegistryText {
public:
    explicit RegistryText(const std::string& content);

    bool HasKey(const std::string& keyPath) const;
    // The last entry of that name under the key; empty when missing or not understood.
    std::optional<StoredValue> FindValue(const std::string& keyPath, const std::string& name) const;
    // Whether the key has an entry of that name, understood or not.
    bool HasEntry(const std::string& keyPath, const std::string& name) const
    {
        return FindEntry(keyPath, name).has_value();
    }

    void AddKey(const std::string& keyPath);
    // Replaces the value's last entry in place, or adds it at the end of the key's last section
    // (before an entry there that a trailing backslash leaves open, which would take the line in).
    // The key must exist. False when nothing changed because the entry already reads so.
    bool SetValue(const std::string& keyPath, const std::string& name, const StoredValue& value);

    std::string Content() const;

    // The text of a value as it stands right of "Name"=; empty when the value cannot be
    // written in this format (a string with a line break).
    static std::optional<std::string> RenderValue(const StoredValue& value);

private:
    struct Entry {
        std::size_t first = 0;
        std::size_t count = 0;
    };

    bool IsKeyHeader(std::size_t line, const std::string& keyPath) const;
    bool IsAnyHeader(std::size_t line) const;
    std::optional<Entry> FindEntry(const std::string& keyPath, const std::string& name) const;
    std::size_t EntryLength(std::size_t first) const;
    std::string EntryText(const Entry& entry) const;
    std::size_t EndOfLastSection(const std::string& keyPath) const;
    std::string WithLineEnd(const std::string& text) const; // the file's own: "\r" before the '\n' or none
    void InsertLine(std::size_t at, const std::string& text);
    void ReplaceEntry(const Entry& entry, const std::string& text);

    std::vector<std::string> m_lines; // without their line ends
    bool m_crlf = false;
    bool m_endsWithNewline = true;
};

} // namespace platform
