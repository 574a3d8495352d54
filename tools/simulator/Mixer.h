#pragma once
// A small deterministic stream of numbers: the same seed, index and argument always give the
// same sequence, and neighbouring indices give unrelated ones.

#include <cstdint>

namespace simulator {

class Mixer {
public:
    Mixer(std::uint64_t seed, std::uint64_t index, int argument)
        : m_state(seed * 0x9E3779B97F4A7C15ULL ^ (index + 1) * 0xBF58476D1CE4E5B9ULL ^
                  static_cast<std::uint64_t>(argument + 1) * 0x94D049BB133111EBULL)
    { }
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::int32_t Below(std::uint32_t limit) { return static_cast<std::int32_t>(Next() % limit); }
    // Multiples of a quarter: exact in binary, so sums and means stay easy to predict.
    double Quarters(std::uint32_t limit) { return static_cast<double>(Below(limit * 4)) / 4.0; }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [low, high).
    double Between(double low, double high) { return low + (high - low) * Unit(); }

private:
    std::uint64_t m_state;
};

} // namespace simulator
