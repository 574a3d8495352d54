#pragma once
// For tests only: puts another source of the random part of temporary names in place of the
// generator, so that a test can plant entries under the very names a save will try.

#include <cstdint>

namespace platform::testing {

// Returns the next 64 bits of a temporary's name.
using NameDraw = std::uint64_t (*)();

// Makes draw the one TemporaryNameBeside asks; nullptr puts the generator back.
void InstallNameDraw(NameDraw draw);

} // namespace platform::testing
