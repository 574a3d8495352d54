#include "platform/SettingsStore.h"

#include <cstring>
#include <vector>
#include <windows.h>

namespace platform {
namespace {

// Closes the key on every path out of a function.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey()
    {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    HKEY Get() const { return m_key; }
    HKEY* Put() { return &m_key; }

private:
    HKEY m_key = nullptr;
};

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The value's data as stored; a string that was stored without its terminating zero gets
// one, so that the caller can always treat it as a C string.
bool ReadValue(HKEY key, const std::string& name, std::vector<char>& data)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.assign(size + 1, '\0');
        // A writer may grow the value between the two calls: ask again.
        const LONG result = ::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                               reinterpret_cast<BYTE*>(data.data()), &size);
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            return false;
        data.resize(size);
        if (IsString(type) && (data.empty() || data.back() != '\0'))
            data.push_back('\0');
        return true;
    }
    return false;
}

} // namespace

bool QueryStoreValue(const std::string& keyPath, const std::string& name, void* destination,
                     std::uint32_t& size)
{
    OpenKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        return false;
    // Read whole into a buffer of our own: a value larger than the capacity leaves the
    // destination untouched.
    std::vector<char> data;
    if (!ReadValue(key.Get(), name, data) || data.size() > size)
        return false;
    if (!data.empty())
        std::memcpy(destination, data.data(), data.size());
    size = static_cast<std::uint32_t>(data.size());
    return true;
}

StoreValueShape LookUpStoreValue(const std::string& keyPath, const std::string& name)
{
    OpenKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    // The size a query copies out: a text stored without its zero gets one.
    std::vector<char> data;
    if (!ReadValue(key.Get(), name, data))
        return {StoreValueShape::Kind::NotUnderstood};
    return {StoreValueShape::Kind::Present, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(data.size())};
}

bool CreateStoreKey(const std::string& keyPath)
{
    OpenKey key;
    return ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, key.Put(), nullptr) == ERROR_SUCCESS;
}

bool SetStoreValue(const std::string& keyPath, const std::string& name, std::uint32_t type,
                   const void* data, std::uint32_t size)
{
    std::string text;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD length = size;
    if (type == kRegDword) {
        if (size != 4)
            return false;
    } else if (type == kRegSz) {
        const char* characters = static_cast<const char*>(data);
        text.assign(characters, ::strnlen(characters, size));
        bytes = reinterpret_cast<const BYTE*>(text.c_str());
        length = static_cast<DWORD>(text.size() + 1);
    } else {
        return false;
    }
    OpenKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExA(key.Get(), name.c_str(), 0, type, bytes, length) == ERROR_SUCCESS;
}

// The registry replaces its values itself and leaves no files behind.
std::size_t RemoveLeftoverStoreTemporaries() { return 0; }

} // namespace platform
