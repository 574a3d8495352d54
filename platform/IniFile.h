#pragma once
// Reading one value of an ini file, as GetPrivateProfileString does: section and key names
// compare ignoring ASCII case, blanks around names and values are trimmed, one pair of
// matching quotes around a value is removed, lines starting with ';' or '#' are comments.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The value of key in section of the ini file at path, or defaultValue when the file, the
// section or the key is missing; cut to capacity - 1 characters, as a buffer of capacity
// bytes holds it. A backslash in path separates directories, as on Windows.
std::string ReadIniString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          std::size_t capacity, const std::string& path);

} // namespace platform
