/*
 * Converts a frame header between its struct form and the 20 bytes sent on the wire. Each of the
 * five fields takes four bytes, at offsets 0, 4, 8, 12 and 16, lowest byte first, so the bytes do
 * not depend on the host's byte order.
 */
#include "link/FrameHeader.h"

namespace {

void PutLittleEndian(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetLittleEndian(const unsigned char* in)
{
    std::uint32_t value = 0;
    // Reading from the highest byte down lets each shift move the bytes already read upward: wire
    // bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

void EncodeFrameHeader(const FrameHeader& header, unsigned char (&wire)[FRAME_HEADER_SIZE])
{
    PutLittleEndian(wire + 0, header.magic);
    PutLittleEndian(wire + 4, static_cast<std::uint32_t>(header.type));
    PutLittleEndian(wire + 8, static_cast<std::uint32_t>(header.sequence));
    PutLittleEndian(wire + 12, static_cast<std::uint32_t>(header.argument));
    PutLittleEndian(wire + 16, header.length);
}

FrameHeader DecodeFrameHeader(const unsigned char (&wire)[FRAME_HEADER_SIZE])
{
    FrameHeader header;
    header.magic = GetLittleEndian(wire + 0);
    header.type = static_cast<std::int32_t>(GetLittleEndian(wire + 4));
    header.sequence = static_cast<std::int32_t>(GetLittleEndian(wire + 8));
    header.argument = static_cast<std::int32_t>(GetLittleEndian(wire + 12));
    header.length = GetLittleEndian(wire + 16);
    return header;
}
