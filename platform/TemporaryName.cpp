/*
 * Makes and recognises names for temporary files beside a target: the target path, a dot, sixteen
 * lower-case hex digits from a 64-bit draw, and ".tmp". TemporaryNameBeside gets its draw through
 * Env::Current(), so a test environment can fix the digits. RandomTemporaryNameDraw is the
 * system's generator behind the default environment. IsTemporaryNameBeside accepts exactly the
 * shape TemporaryNameBeside writes.
 */
#include "platform/TemporaryName.h"

#include "platform/Env.h"
#include "platform/SystemServices.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kEnding = ".tmp";

bool IsLowerHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

std::uint64_t RandomTemporaryNameDraw()
{
    // Seeded once from the system's entropy: two processes, or two runs of one, draw apart.
    static std::mutex guard;
    // Two entropy draws, one shifted up by 32 bits, make the 64-bit seed; the mutex serialises
    // threads that draw at the same time.
    static std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32)
                                     ^ std::random_device{}()};
    const std::lock_guard<std::mutex> lock(guard);
    return generator();
}

std::string TemporaryNameBeside(const std::string& target)
{
    const std::uint64_t draw = Env::Current().DrawTemporaryName();
    char suffix[32];
    // %016llx pads to sixteen lower-case digits, so a draw of 0x2a appends
    // ".000000000000002a.tmp", 21 characters.
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(draw));
    return target + suffix;
}

bool IsTemporaryNameBeside(const std::string& path, const std::string& target)
{
    // The exact length is checked first (target.size() + 21), which also guarantees that suffix is
    // not empty before front() reads it.
    if (path.size() != target.size() + 1 + kRandomDigits + kEnding.size() ||
        path.compare(0, target.size(), target) != 0)
        return false;
    const std::string_view suffix = std::string_view(path).substr(target.size());
    if (suffix.front() != '.' || suffix.substr(1 + kRandomDigits) != kEnding)
        return false;
    const std::string_view digits = suffix.substr(1, kRandomDigits);
    for (const char digit : digits)
        if (!IsLowerHexDigit(digit))
            return false;
    return true;
}

} // namespace platform
