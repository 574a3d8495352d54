/*
 * Lets a test run against a private registry: the constructor makes a key below HKEY_CURRENT_USER
 * and routes this process's HKEY_LOCAL_MACHINE to it until the destructor undoes the route and
 * deletes the key. Import splits registry-export text into logical lines, sections and typed
 * values, writing the values of HKEY_LOCAL_MACHINE sections below the private root. Export walks
 * the root recursively and renders the same text form back. RefuseCreationOf rebuilds a key's
 * parent as volatile so that a later lasting creation of that key fails.
 */
#include "platform/win32/testing/PrivateMachineKey.h"

#include "platform/RegistryTextFormat.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>
#include <windows.h>

namespace platform::testing {
namespace {

// Each object's key is made below this path under HKEY_CURRENT_USER, named by process id and a
// per-process counter.
const char kStoreParent[] = "Software\\VORoziverTests\\Store";
// Only sections starting with this root are imported, and exported headers carry it; sizeof minus
// one is its length without the zero.
const char kRootPrefix[] = "HKEY_LOCAL_MACHINE\\";

HKEY AsKey(void* key) { return static_cast<HKEY>(key); }

// A text shorter than start never matches; otherwise its first start.size() characters are
// compared by SameRegistryName.
bool StartsWithText(const std::string& text, const std::string& start)
{
    return text.size() >= start.size() && SameRegistryName(text.substr(0, start.size()), start);
}

// The logical lines of the text: a line ending in a backslash goes on in the next one.
std::vector<std::string> LogicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string pending;
    std::size_t start = 0;
    // The loop runs once more when the text ends in a newline, and once for empty text, giving a
    // final empty line that Import skips.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = TrimRegistryLine(text.substr(start, end - start));
        start = end + 1;
        // Example: the lines "hex:01,\" and "02" join to "hex:01,02"; the backslash is dropped.
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        lines.push_back(pending + line);
        pending.clear();
    }
    // A text whose last line ends in a backslash leaves its joined part pending here.
    if (!pending.empty())
        lines.push_back(pending);
    return lines;
}

std::optional<unsigned long> ParseHex(const std::string& digits, std::size_t maxDigits)
{
    // The digit check comes first, so stoul never sees a sign or blank, and at most eight digits
    // cannot overflow it.
    if (digits.empty() || digits.size() > maxDigits ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return std::stoul(digits, nullptr, 16);
}

// A value as the registry holds it: its type and its raw bytes, a string's zero included.
struct Value {
    DWORD type = REG_NONE;
    std::string data;
};

// hex:01,02 or hex(N):01,02 with N in hexadecimal.
std::optional<Value> ParseHexData(const std::string& data)
{
    Value value{REG_BINARY, {}};
    std::size_t colon = data.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string kind = data.substr(0, colon);
    // Example: kind "hex(7)" yields the digits "7", so type 7; "hex()" has no digits and is
    // rejected.
    if (StartsWithText(kind, "hex(") && kind.back() == ')') {
        const auto type = ParseHex(kind.substr(4, kind.size() - 5), 8);
        if (!type)
            return std::nullopt;
        value.type = static_cast<DWORD>(*type);
    } else if (!SameRegistryName(kind, "hex")) {
        return std::nullopt;
    }
    std::string bytes = data.substr(colon + 1);
    bytes.erase(std::remove_if(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t'; }), bytes.end());
    std::size_t pos = 0;
    // Example: "41,00" gives 0x41 then 0x00; "41,,00" has an empty item and is rejected, a
    // trailing comma is accepted, and "hex:" alone gives empty data.
    while (pos < bytes.size()) {
        const std::size_t comma = std::min(bytes.find(',', pos), bytes.size());
        const auto byte = ParseHex(bytes.substr(pos, comma - pos), 2);
        if (!byte)
            return std::nullopt;
        value.data += static_cast<char>(*byte);
        pos = comma + 1;
    }
    return value;
}

std::optional<Value> ParseData(const std::string& data)
{
    // The quoted text must fill the whole data and is stored as REG_SZ with one zero after it.
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        const auto text = ReadQuotedRegistryText(data, pos);
        if (!text || pos != data.size())
            return std::nullopt;
        return Value{REG_SZ, *text + '\0'};
    }
    if (StartsWithText(data, "dword:")) {
        auto bytes = ReadDwordData(data);
        if (!bytes)
            return std::nullopt;
        return Value{REG_DWORD, std::move(*bytes)};
    }
    return ParseHexData(data);
}

std::string RenderHex(const Value& value)
{
    // Example: REG_BINARY keeps "hex:"; type 7 with the bytes 'A',0 gives "hex(7):41,00".
    char kind[24] = "hex:";
    if (value.type != REG_BINARY)
        std::snprintf(kind, sizeof kind, "hex(%lx):", static_cast<unsigned long>(value.type));
    std::string out = kind;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
        out += (i ? "," : "") + std::string(byte);
    }
    return out;
}

// A string whose data is its characters and one zero, and a number of 4 bytes, read as
// they were written; anything else shows its bytes.
std::string RenderData(const Value& value)
{
    if (value.type == REG_DWORD && value.data.size() == 4)
        return RenderDwordData(value.data);
    // A REG_SZ without its zero, or with a zero inside, would not come back the same from a quoted
    // text, so it goes out as hex(1):.. with its exact bytes.
    if (value.type == REG_SZ && !value.data.empty() && value.data.find('\0') == value.data.size() - 1)
        return QuoteRegistryText(value.data.substr(0, value.data.size() - 1));
    return RenderHex(value);
}

// Put closes any key already held before the next open writes into it, and Close leaves it null,
// so one Key serves section after section.
class Key {
public:
    Key() = default;
    ~Key() { Close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return m_key; }
    HKEY* Put()
    {
        Close();
        return &m_key;
    }
    void Close()
    {
        if (m_key)
            ::RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};

bool CreateKey(HKEY parent, const std::string& path, DWORD options, Key& key)
{
    return ::RegCreateKeyExA(parent, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, key.Put(),
                             nullptr) == ERROR_SUCCESS;
}

std::vector<std::pair<std::string, Value>> ValuesOf(HKEY key)
{
    std::vector<std::pair<std::string, Value>> values;
    // Each index is queried twice, first for the data size, then for the data; nameLength is reset
    // because the first call overwrote it. Any failure, the end of the list included, ends the
    // enumeration.
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        nameLength = sizeof name;
        if (::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                            &size) != ERROR_SUCCESS)
            break;
        data.resize(size);
        values.emplace_back(std::string(name, nameLength), Value{type, data});
    }
    return values;
}

std::vector<std::string> SubkeysOf(HKEY key)
{
    std::vector<std::string> names;
    // Enumeration stops at the first index that fails, the end of the list among them.
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (::RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

// Unlisted names rank order.size(), after all listed ones. Example: order {"B","A"} and values A,
// C, B rank 1, 2, 0 and come out B, A, C.
std::size_t Rank(const std::string& name, const std::vector<std::string>& order)
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (SameRegistryName(order[i], name))
            return i;
    return order.size();
}

void ExportKey(HKEY key, const std::string& path, const std::vector<std::string>& order, std::string& out)
{
    auto values = ValuesOf(key);
    const auto subkeys = SubkeysOf(key);
    // The root (empty path) gets no section. A key is written when it holds values or has no
    // subkeys, so an empty leaf survives; a key with only subkeys is implied by their headers.
    if (!path.empty() && (!values.empty() || subkeys.empty())) {
        std::stable_sort(values.begin(), values.end(), [&](const auto& a, const auto& b) {
            return Rank(a.first, order) < Rank(b.first, order);
        });
        out += "\n[" + std::string(kRootPrefix) + path + "]\n";
        for (const auto& [name, value] : values)
            out += (name.empty() ? "@" : QuoteRegistryText(name)) + "=" + RenderData(value) + "\n";
    }
    // A subkey that cannot be opened is left out together with everything below it.
    for (const std::string& subkey : subkeys) {
        Key child;
        if (::RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ, child.Put()) == ERROR_SUCCESS)
            ExportKey(child.Get(), path.empty() ? subkey : path + "\\" + subkey, order, out);
    }
}

} // namespace

PrivateMachineKey::PrivateMachineKey()
{
    // The counter keeps names distinct for several objects made one after another in one process.
    static std::atomic<unsigned> counter{0};
    m_name = std::string(kStoreParent) + "\\" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    // A key left by an earlier process of the same id goes first.
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_name.c_str());
    HKEY root = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, m_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &root, nullptr) != ERROR_SUCCESS)
        return;
    // Until this is undone, HKEY_LOCAL_MACHINE opens in this process land in root. On failure the
    // fresh key is removed and m_root stays null, so IsReady reports false.
    if (::RegOverridePredefKey(HKEY_LOCAL_MACHINE, root) != ERROR_SUCCESS) {
        ::RegCloseKey(root);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, m_name.c_str());
        return;
    }
    m_root = root;
}

PrivateMachineKey::~PrivateMachineKey()
{
    // Without m_root nothing was routed or left to delete; otherwise the route back is restored
    // before the key it pointed at is closed and deleted.
    if (!m_root)
        return;
    ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    ::RegCloseKey(AsKey(m_root));
    ::RegDeleteTreeA(HKEY_CURRENT_USER, m_name.c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, m_name.c_str());
}

bool PrivateMachineKey::IsReady() const { return m_root != nullptr; }

bool PrivateMachineKey::Import(const std::string& text, std::string& error) const
{
    if (!m_root) {
        error = "no private key";
        return false;
    }
    ::RegDeleteTreeA(AsKey(m_root), nullptr);
    // inSection is false before any section and inside sections of other roots, where value lines
    // are still checked but not written.
    Key section;
    bool inSection = false;
    for (const std::string& line : LogicalLines(text)) {
        if (line.empty() || line[0] == ';' || line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4")
            continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string path = line.substr(1, line.size() - 2);
            section.Close();
            inSection = StartsWithText(path, kRootPrefix);
            if (inSection && !CreateKey(AsKey(m_root), path.substr(sizeof kRootPrefix - 1), REG_OPTION_NON_VOLATILE,
                                        section)) {
                error = "cannot create " + line;
                return false;
            }
            continue;
        }
        std::string name;
        std::size_t pos = 0;
        // The default value, written @, has an empty name; any other name must be quoted, and pos
        // ends just past it.
        if (line[0] == '@') {
            pos = 1;
        } else {
            const auto quoted = ReadQuotedRegistryText(line, pos);
            if (!quoted) {
                error = line;
                return false;
            }
            name = *quoted;
        }
        const std::size_t equals = line.find_first_not_of(" \t", pos);
        const auto value = equals != std::string::npos && line[equals] == '=' ? ParseData(TrimRegistryLine(line.substr(equals + 1)))
                                                                               : std::nullopt;
        // error carries the line itself; values written before it stay in the key.
        if (!value) {
            error = line;
            return false;
        }
        if (!inSection)
            continue;
        // A text given without its zero is stored so only when the byte after it is not a
        // zero: the registry counts that zero in otherwise.
        const std::string bytes = value->data + '\x01';
        // Example: hex(1):61,62 gives data "ab", buffer "ab\x01" and size 2, so two bytes are
        // stored and Export renders hex(1):61,62 again.
        if (::RegSetValueExA(section.Get(), name.c_str(), 0, value->type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(value->data.size())) != ERROR_SUCCESS) {
            error = "cannot set " + line;
            return false;
        }
    }
    return true;
}

std::string PrivateMachineKey::Export(const std::vector<std::string>& valueOrder) const
{
    if (!m_root)
        return "";
    std::string sections;
    // The header line is added only when some section was written.
    ExportKey(AsKey(m_root), "", valueOrder, sections);
    return sections.empty() ? "" : "Windows Registry Editor Version 5.00\n" + sections;
}

bool PrivateMachineKey::RefuseCreationOf(const std::string& keyPath)
{
    const std::size_t split = keyPath.rfind('\\');
    if (!m_root || split == std::string::npos)
        return false;
    // Example: for A\B\C the parent A\B is deleted with everything below it, A is made or opened
    // nonvolatile, and B is made volatile inside it, so a later lasting creation of C fails.
    const std::string parentPath = keyPath.substr(0, split);
    ::RegDeleteTreeA(AsKey(m_root), parentPath.c_str());
    ::RegDeleteKeyA(AsKey(m_root), parentPath.c_str());
    // With one backslash, as in A\B, there is no grandparent and A is made volatile right below
    // the root.
    const std::size_t grandSplit = parentPath.rfind('\\');
    Key grandparent;
    if (grandSplit != std::string::npos &&
        !CreateKey(AsKey(m_root), parentPath.substr(0, grandSplit), REG_OPTION_NON_VOLATILE, grandparent))
        return false;
    Key parent;
    return CreateKey(grandSplit == std::string::npos ? AsKey(m_root) : grandparent.Get(),
                     parentPath.substr(grandSplit == std::string::npos ? 0 : grandSplit + 1), REG_OPTION_VOLATILE,
                     parent);
}

} // namespace platform::testing
