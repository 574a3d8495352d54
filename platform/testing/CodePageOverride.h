#pragma once
// For tests only: puts another code page in place of the system's for text scanning, so
// that a test library can select a double-byte one on a single-byte system and back.

#include <cstdint>

namespace platform::testing {

struct ReplacementCodePage {
    // 256 entries, non-zero for lead bytes; nullptr for a single-byte code page.
    const std::uint8_t* leadBytes = nullptr;
};

// Makes codePage the one text scanning sees; nullptr puts the system's back. The caller
// keeps codePage and its table alive while it is installed.
void InstallCodePage(const ReplacementCodePage* codePage);

} // namespace platform::testing
