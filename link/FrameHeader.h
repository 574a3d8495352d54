#pragma once
// The 20-byte header of every frame on the controller connection: five 32-bit fields,
// little-endian on the wire whatever the host's byte order.

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t FRAME_MAGIC = 0x44555230;
constexpr std::size_t FRAME_HEADER_SIZE = 20;

enum FrameType : std::int32_t {
    FRAME_NAK = 0,
    FRAME_ACK = 1,
    FRAME_DATA = 2,
    FRAME_REQUEST = 3,
    FRAME_RESERVED = 4,
};

struct FrameHeader {
    std::uint32_t magic = 0;
    std::int32_t type = 0;
    std::int32_t sequence = 0;
    std::int32_t argument = 0;
    std::uint32_t length = 0;
};

void EncodeFrameHeader(const FrameHeader& header, unsigned char (&wire)[FRAME_HEADER_SIZE]);
FrameHeader DecodeFrameHeader(const unsigned char (&wire)[FRAME_HEADER_SIZE]);
