/*
 * Reads one value from an INI file through the Windows profile API, giving the default when absent
 * and limiting it to the caller's capacity, capped at 64 KiB.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace platform {
namespace {

// Larger buffers buy nothing: the values read here are short names.
constexpr std::size_t kLargestBuffer = 65536;

} // namespace

std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          std::size_t capacity, const std::string& path)
{
    if (capacity == 0)
        return {};
    // The views need not end in a null, so each is copied into a string for its c_str.
    const std::string sectionName(section);
    const std::string keyName(key);
    const std::string fallback(defaultValue);
    std::vector<char> buffer(std::min(capacity, kLargestBuffer), '\0');
    const DWORD length = ::GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), fallback.c_str(),
                                                    buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    // The count leaves out the terminator; clamping to size minus one means capacity 8 gives at
    // most 7 characters.
    return std::string(buffer.data(), std::min<std::size_t>(length, buffer.size() - 1));
}

} // namespace platform
