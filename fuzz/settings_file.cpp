// Any bytes as the Linux settings file, taken as the store takes it: decoded, read, its key
// created and values set, written back in the encoding it came in, and read once more.
// The values set and how they are chosen follow from the input's bytes, so every corpus
// file is a plain settings file.
//
// Checks:
// - a file written back unchanged gives its own bytes again;
// - a rewrite keeps every line but the entries it sets, byte for byte and in order, and
//   adds nothing else but the key when the key was missing;
// - the rewritten file reads back in the same encoding, with the values set and, for every
//   other value, what was read before;
// - setting the same values once more changes nothing.
// A small reading of the line structure of its own (key sections, entries with their
// continuation lines, the name of an entry) stands beside the store's reader for this.

#include "platform/RegistryTextFormat.h"
#include "platform/linux/RegistryText.h"
#include "platform/linux/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::RegistryText;
using platform::StoredValue;

const std::string kSettingsKey = "Software\\Orvanta\\VORoziver";
const std::string kVersionKey = "Software\\Orvanta\\Version";

struct ValueName {
    const std::string& key;
    std::string name;
};

const ValueName kProbes[] = {
    {kSettingsKey, "DBFirstUpdateTime"}, {kSettingsKey, "DBObserveTime"}, {kSettingsKey, "DBUpdateTime"},
    {kSettingsKey, "LoopDelayTime"},     {kSettingsKey, "DURpath"},       {kSettingsKey, "DURstate"},
    {kSettingsKey, "TCPport"},           {kSettingsKey, "VxWorksHost"},   {kSettingsKey, "DURdat"},
    {kSettingsKey, "DURbak"},            {kSettingsKey, "DURpar"},        {kSettingsKey, "DURcmd"},
    {kSettingsKey, "DURrpl"},            {kSettingsKey, "DURexp"},        {kSettingsKey, "DURmtc"},
    {kSettingsKey, "Added"},             {kVersionKey, "InstallationDir"},
};

struct Change {
    const std::string& key;
    std::string name;
    StoredValue value;
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// --- the line structure, read on its own ----------------------------------------------

struct Lines {
    std::vector<std::string> text; // without the '\n' that ends each
    bool endsWithNewline = true;
};

Lines SplitLines(std::string_view content)
{
    Lines lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            lines.text.emplace_back(content.substr(start));
            lines.endsWithNewline = false;
            break;
        }
        lines.text.emplace_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view Trimmed(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool IsHeader(std::string_view line) { return Trimmed(line).substr(0, 1) == "["; }

bool IsHeaderOf(std::string_view line, const std::string& key)
{
    const std::string_view trimmed = Trimmed(line);
    return trimmed.size() >= 2 && trimmed.back() == ']' &&
           platform::SameRegistryName(std::string(trimmed), "[HKEY_LOCAL_MACHINE\\" + key + "]");
}

// An entry is a value line and the lines its trailing backslashes carry on to; a key's
// header line always opens a key, whatever the line before it.
std::size_t EntryEnd(const Lines& lines, std::size_t first)
{
    std::size_t last = first;
    while (last + 1 < lines.text.size() && Trimmed(lines.text[last]).ends_with('\\') && !IsHeader(lines.text[last + 1]))
        ++last;
    return last + 1;
}

std::optional<std::string> EntryName(const std::string& line)
{
    std::size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return std::nullopt;
    auto name = platform::ReadQuotedRegistryText(line, pos);
    pos = line.find_first_not_of(" \t", pos);
    if (!name || pos == std::string::npos || line[pos] != '=')
        return std::nullopt;
    return name;
}

struct Span {
    std::size_t first = 0;
    std::size_t end = 0;
};

std::optional<Span> LastEntry(const Lines& lines, const std::string& key, const std::string& name)
{
    std::optional<Span> found;
    bool inKey = false;
    for (std::size_t i = 0; i < lines.text.size();) {
        if (IsHeader(lines.text[i])) {
            inKey = IsHeaderOf(lines.text[i], key);
            ++i;
            continue;
        }
        const std::size_t end = EntryEnd(lines, i);
        const auto entryName = inKey ? EntryName(lines.text[i]) : std::nullopt;
        if (entryName && platform::SameRegistryName(*entryName, name))
            found = Span{i, end};
        i = end;
    }
    return found;
}

bool HasKey(const Lines& lines, const std::string& key)
{
    for (const std::string& line : lines.text)
        if (IsHeaderOf(line, key))
            return true;
    return false;
}

// --- the changes an input makes ---------------------------------------------------------

std::uint32_t HashOf(std::string_view bytes)
{
    std::uint32_t hash = 2166136261u;
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

StoredValue Dword(std::uint32_t number)
{
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>(number >> (8 * i));
    return {platform::kRegDword, data};
}

// A text taken from the file itself, so that the fuzzer's own bytes reach the writer: with
// quotes, backslashes, characters UTF-16 cannot hold, and without the line breaks the store
// refuses.
StoredValue TextFrom(std::string_view text, std::uint32_t hash)
{
    std::string characters;
    if (!text.empty()) {
        const std::size_t from = hash % text.size();
        for (char c : text.substr(from, 1 + (hash >> 8) % 24))
            if (c != '\r' && c != '\n' && c != '\0')
                characters += c;
    }
    return {platform::kRegSz, characters + '\0'};
}

std::vector<Change> ChangesFor(std::string_view bytes, const std::string& text, bool hasVersionKey)
{
    const std::uint32_t hash = HashOf(bytes);
    std::vector<Change> changes = {
        {kSettingsKey, "TCPport", Dword(hash)},
        {kSettingsKey, "DURpath", TextFrom(text, hash)},
        {kSettingsKey, "Added", Dword(hash >> 16)},
        {kSettingsKey, "VxWorksHost", {platform::kRegSz, std::string("127.0.0.1") + '\0'}},
    };
    if (hasVersionKey)
        changes.push_back({kVersionKey, "InstallationDir", TextFrom(text, hash * 31)});
    return changes;
}

// --- the properties ---------------------------------------------------------------------

bool SameValue(const std::optional<StoredValue>& a, const std::optional<StoredValue>& b)
{
    return a.has_value() == b.has_value() && (!a || (a->type == b->type && a->data == b->data));
}

// The old lines a change replaces, and the new lines that hold the changes.
std::set<std::size_t> ChangedLines(const Lines& lines, const std::vector<Change>& changes)
{
    std::set<std::size_t> changed;
    for (const Change& change : changes)
        if (const auto entry = LastEntry(lines, change.key, change.name))
            for (std::size_t i = entry->first; i < entry->end; ++i)
                changed.insert(i);
    return changed;
}

std::vector<std::string> Unchanged(const Lines& lines, const std::set<std::size_t>& changed)
{
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.text.size(); ++i)
        if (!changed.contains(i))
            kept.push_back(lines.text[i]);
    return kept;
}

// Each change is one line that reads "Name"=data, its line end that of the file.
void CheckChangedLines(const Lines& after, const std::vector<Change>& changes)
{
    for (const Change& change : changes) {
        const auto entry = LastEntry(after, change.key, change.name);
        Check(entry && entry->end == entry->first + 1);
        const auto data = RegistryText::RenderValue(change.value);
        Check(Trimmed(after.text[entry->first]) == platform::QuoteRegistryText(change.name) + "=" + *data);
    }
}

void CheckKeptLines(const Lines& before, const Lines& after, const std::vector<Change>& changes, bool keyAdded)
{
    const auto kept = Unchanged(before, ChangedLines(before, changes));
    const auto now = Unchanged(after, ChangedLines(after, changes));
    Check(now.size() >= kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The last line gains the line end it lacked when lines follow it now.
        const bool wasUnended = !before.endsWithNewline && kept[i] == before.text.back() && i + 1 == kept.size();
        Check(now[i] == kept[i] || (wasUnended && now[i] == kept[i] + '\r'));
    }
    // Only a new key adds lines of its own: at the end, its header behind a blank line.
    Check(keyAdded || now.size() == kept.size());
    for (std::size_t i = kept.size(); i < now.size(); ++i) {
        const std::string_view line = Trimmed(now[i]);
        const bool last = i + 1 == now.size();
        Check(last ? IsHeaderOf(line, kSettingsKey) : (line.empty() || line == "Windows Registry Editor Version 5.00"));
    }
}

void Run(std::string_view bytes)
{
    const auto decoded = platform::DecodeText(bytes);
    if (!decoded)
        return; // the store refuses the file and leaves it alone
    Check(platform::EncodeText(decoded->text, decoded->encoding) == std::string(bytes));

    RegistryText text(decoded->text);
    Check(text.Content() == decoded->text);
    std::vector<std::optional<StoredValue>> read;
    for (const ValueName& probe : kProbes)
        read.push_back(text.FindValue(probe.key, probe.name));

    const Lines before = SplitLines(decoded->text);
    Check(text.HasKey(kSettingsKey) == HasKey(before, kSettingsKey));
    const bool keyAdded = !text.HasKey(kSettingsKey);
    text.AddKey(kSettingsKey);
    const auto changes = ChangesFor(bytes, decoded->text, text.HasKey(kVersionKey));
    for (const Change& change : changes)
        text.SetValue(change.key, change.name, change.value);

    const auto written = platform::EncodeText(text.Content(), decoded->encoding);
    if (!written) {
        // Refused only for a text that this encoding cannot hold.
        bool unwritable = false;
        for (const Change& change : changes)
            unwritable = unwritable || !platform::EncodeText(change.value.data, decoded->encoding);
        Check(unwritable);
        return;
    }
    const auto again = platform::DecodeText(*written);
    Check(again && again->encoding == decoded->encoding && again->text == text.Content());

    const Lines after = SplitLines(again->text);
    CheckChangedLines(after, changes);
    CheckKeptLines(before, after, changes, keyAdded);

    RegistryText reread(again->text);
    for (std::size_t i = 0; i < std::size(kProbes); ++i) {
        std::optional<StoredValue> expected = read[i];
        for (const Change& change : changes)
            if (&change.key == &kProbes[i].key && change.name == kProbes[i].name)
                expected = change.value;
        Check(SameValue(reread.FindValue(kProbes[i].key, kProbes[i].name), expected));
    }
    for (const Change& change : changes)
        Check(!reread.SetValue(change.key, change.name, change.value));
    Check(reread.Content() == again->text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
