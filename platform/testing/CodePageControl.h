#pragma once
// For tests only: selects the code page that text scanning sees. Linux text is single-byte
// for scanning (UTF-8 never hides a markup byte inside a character); tests select a
// double-byte table to exercise the lead-byte rules.

#include "platform/CodePage.h"

#include <initializer_list>

namespace platform {

// An inclusive range of lead-byte values.
struct LeadByteRange {
    unsigned char first;
    unsigned char last;
};

// The chosen code page is a layer over the environment current at the first choice; it stays
// for the rest of the process.
void UseDoubleByteCodePage(std::initializer_list<LeadByteRange> leadBytes);
void UseSingleByteCodePage();

} // namespace platform
