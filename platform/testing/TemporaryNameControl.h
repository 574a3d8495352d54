#pragma once
// For tests only: temporary names a test can foresee, so that it can plant entries under the
// names a save will try and see that the save takes none of them.

#include <cstdint>

namespace platform {

// From now on the random part of TemporaryNameBeside counts up from first, one per name: a
// layer over the current environment until DrawTemporaryNamesAtRandom.
void DrawTemporaryNamesFrom(std::uint64_t first);
// The generator again.
void DrawTemporaryNamesAtRandom();

} // namespace platform
