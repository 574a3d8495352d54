#pragma once
// The values of the records the simulated controller reports, field by field, and their
// wire form. The encoder writes each field at its documented offset, little-endian, with
// its own byte writer, so that it checks the system's record layouts independently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace simulator {

constexpr std::size_t kSystemRecordSize = 392;
constexpr std::size_t kSystemReplySize = 394; // record and 16-bit trailer
constexpr std::size_t kAxisRecordSize = 228;

struct Identity {
    std::int32_t robotSerialNumber = 4711;
    std::array<std::uint8_t, 6> adapterMac{0x00, 0x30, 0x52, 0x55, 0x44, 0x01};
    std::uint32_t iob3High = 0x0000A001;
    std::uint32_t iob3Low = 0x12345678;

    bool operator==(const Identity&) const = default;
};

struct SystemValues {
    std::int32_t PWUDCOT = 0, PWUOT = 0;
    std::int32_t CT = 0;
    std::uint32_t CTms = 0;
    std::int32_t MT = 0;
    std::uint32_t MTms = 0;
    std::int32_t ES = 0, QS = 0, ERS = 0, ORS = 0, SCB = 0, TES2QS = 0;
    std::array<std::int32_t, 20> MSG_R{};
    Identity identity;
    std::array<std::uint8_t, 246> reserved{};
    std::uint16_t trailer = 0;
};

struct AxisValues {
    std::int32_t SRVOT = 0, SRVCT = 0;
    std::int32_t MT = 0;
    std::uint32_t MTms = 0;
    double MRS_V = 0, MRS_T = 0, MRA_V = 0, MRA_T = 0, MTq_V = 0, MTq_T = 0, MTP = 0;
    std::array<double, 3> MxT{};
    std::int32_t GTYPE = 0;
    double TE = 0, TEOT = 0;
    std::int32_t BTYPE = 0;
    double FE = 0, RFE = 0, SBD = 0;
    std::int32_t AR = 0;
    std::array<std::int32_t, 20> MSG_A{};
};

// 394 bytes: the system record followed by its trailer.
std::vector<std::uint8_t> EncodeSystemReply(const SystemValues& values);
// 228 bytes.
std::vector<std::uint8_t> EncodeAxisRecord(const AxisValues& values);

} // namespace simulator
