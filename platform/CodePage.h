#pragma once
// The system's ANSI code page, as far as text scanning needs it: which bytes open a
// two-byte character. A scanner that steps over a lead byte together with its trail byte
// never takes a trail byte for markup.

#include <cstdint>
#include <initializer_list>

namespace platform {

// True when byte b is the lead byte of a two-byte character in the current code page.
bool IsLeadByte(unsigned char b);

// 256 entries, non-zero for lead bytes; nullptr while the code page is single-byte, so that
// scanning loops can search byte-wise (memchr) without asking per byte.
const std::uint8_t* LeadByteTable();

// An inclusive range of lead-byte values.
struct LeadByteRange {
    unsigned char first;
    unsigned char last;
};

// Test control. Linux text is single-byte for scanning (UTF-8 never hides a markup byte
// inside a character); tests select a double-byte table to exercise the lead-byte rules.
void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> leadBytes);
void UseSingleByteCodePage();

} // namespace platform
