#pragma once
// Reading and writing single values of the settings key straight through the store, as the
// store's own tests do.

#include "platform/SettingsStore.h"

#include <cstdint>
#include <string>

namespace testsupport {

const std::string kSettingsKeyPath = "Software\\Orvanta\\VORoziver";

// A value's bytes as the store hands them out, read with the given capacity.
inline bool QueryText(const std::string& name, std::string& text, std::uint32_t capacity = 255)
{
    std::string buffer(capacity, '\x7f');
    std::uint32_t size = capacity;
    if (!platform::QueryStoreValue(kSettingsKeyPath, name, buffer.data(), size))
        return false;
    text = buffer.substr(0, size);
    return true;
}

// A number value: exactly four bytes, least significant first.
inline bool QueryDword(const std::string& name, std::uint32_t& value)
{
    unsigned char bytes[4];
    std::uint32_t size = 4;
    if (!platform::QueryStoreValue(kSettingsKeyPath, name, bytes, size) || size != 4)
        return false;
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

inline bool SetText(const std::string& name, const std::string& text)
{
    return platform::SetStoreValue(kSettingsKeyPath, name, platform::kRegSz, text.c_str(),
                                   static_cast<std::uint32_t>(text.size() + 1));
}

inline bool SetDword(const std::string& name, std::uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return platform::SetStoreValue(kSettingsKeyPath, name, platform::kRegDword, bytes, 4);
}

} // namespace testsupport
