#pragma once
// The system's ANSI code page, as far as text scanning needs it: which bytes open a
// two-byte character. A scanner that steps over a lead byte together with its trail byte
// never takes a trail byte for markup.

#include <cstdint>

namespace platform {

// 256 entries, non-zero for lead bytes; nullptr while the code page is single-byte, so that
// scanning loops can search byte-wise (memchr) without asking per byte. The current
// environment's (platform/Env.h), which a test may set to a double-byte one.
const std::uint8_t* LeadByteTable();

} // namespace platform
