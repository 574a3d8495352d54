#pragma once
// The encodings a settings file arrives in. The registry editor of Windows saves its exports
// as UTF-16 with a byte-order mark; an editor on Linux saves 8-bit text, at times behind a
// UTF-8 mark. In memory the file is 8-bit text; a file read as UTF-16 holds its characters
// as UTF-8 and its unpaired surrogates as three-byte sequences of their own, so that writing
// the text back in the same encoding gives the file's bytes again, one for one.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class TextEncoding {
    EightBit,
    Utf8WithMark,
    Utf16Le,
    Utf16LeWithMark,
    Utf16Be,
    Utf16BeWithMark,
};

struct DecodedText {
    std::string text;
    TextEncoding encoding = TextEncoding::EightBit;
};

// The text of a file and the encoding it was found in: a byte-order mark names it; without
// one, a printable ASCII character with a zero byte beside it at the start marks UTF-16 (a
// registry text begins with its header, a key or a comment, never with a zero byte). Nothing
// for a UTF-16 file of an odd number of bytes.
std::optional<DecodedText> DecodeText(std::string_view bytes);

// The bytes of text in encoding, its byte-order mark included. Nothing when UTF-16 cannot
// hold text: bytes that are no UTF-8, or a surrogate pair written as two sequences.
std::optional<std::string> EncodeText(std::string_view text, TextEncoding encoding);

} // namespace platform
