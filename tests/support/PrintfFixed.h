#pragma once
// The C library's own fixed-point text of a number, the reference the number writers are
// held to.

#include <cstdio>
#include <string>

namespace testsupport {

// value as printf("%.*f") writes it with `decimals` decimals.
inline std::string PrintfFixed(double value, int decimals)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace testsupport
