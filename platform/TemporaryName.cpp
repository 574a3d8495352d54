#include "platform/TemporaryName.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace platform {

std::string TemporaryNameBeside(const std::string& target)
{
    // Seeded once from the system's entropy: two processes, or two runs of one, draw apart.
    static std::mutex guard;
    static std::mt19937_64 generator{(static_cast<std::uint64_t>(std::random_device{}()) << 32)
                                     ^ std::random_device{}()};
    std::uint64_t draw;
    {
        const std::lock_guard<std::mutex> lock(guard);
        draw = generator();
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(draw));
    return target + suffix;
}

} // namespace platform
