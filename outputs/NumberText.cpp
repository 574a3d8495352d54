#include "outputs/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>

std::string IntegerText(std::int64_t value)
{
    std::array<char, 24> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string FixedText(double value, int decimals)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest double has 309 integer digits; with a sign, a point and the decimals
    // this bound always suffices, and to_chars reports rather than overruns if not.
    std::string text(320 + static_cast<std::size_t>(decimals), '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}
