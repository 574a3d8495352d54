#pragma once
// The binary layouts of the service-life data: the records the controller sends in its data
// replies and the block that the data files hold byte for byte. Every layout is packed
// little-endian, so several doubles sit on 2- or 4-aligned offsets; access them by member
// name (the compiler then emits unaligned loads) and never bind a pointer or reference to
// a scalar member.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "the records are read and written in the machine's byte order, which must be little-endian");
static_assert(sizeof(double) == 8, "the records carry IEEE 754 64-bit doubles");

#pragma pack(push, 1)

// One system record per poll (request argument 0).
struct SystemRecord {
    std::int32_t PWUDCOT;
    std::int32_t PWUOT;
    std::int32_t CT;
    std::uint32_t CTms;
    std::int32_t MT;
    std::uint32_t MTms;
    std::int32_t ES;
    std::int32_t QS;
    std::int32_t ERS;
    std::int32_t ORS;
    std::int32_t SCB;
    std::int32_t TES2QS;
    std::int32_t MSG_R[20];
    // Identity of robot and cabinet; merging never touches anything from here on.
    std::int32_t RobotSerialNumber;
    std::uint8_t AdapterMac[6];
    std::uint32_t Iob3Id[2]; // [0] low 32 bits, [1] high 32 bits
    std::uint8_t Reserved[246];
};

// The 16-bit value that follows the system record in its reply; carried, never interpreted.
struct SystemTrailer {
    std::uint16_t Value;
};

// One axis record per axis and poll (request arguments 1 to 6).
struct AxisRecord {
    std::int32_t SRVOT;
    std::int32_t SRVCT;
    std::int32_t MT;
    std::uint32_t MTms;
    double MRS_V;
    double MRS_T;
    double MRA_V;
    double MRA_T;
    double MTq_V;
    double MTq_T;
    double MTP;
    double MxT[3];
    std::int32_t GTYPE;
    double TE;
    double TEOT;
    std::int32_t BTYPE;
    double FE;
    double RFE;
    double SBD;
    std::int32_t AR;
    std::int32_t MSG_A[20];
};

constexpr std::size_t kSerialFieldSize = 50; // at most 49 characters and a terminating zero
constexpr int kAxisCount = 6;

// The first 192 bytes of a data block: whose data it is, since when, and the values that
// only initialisation sets.
struct DataSetHeader {
    std::int32_t Started;      // seconds since 1970-01-01 UTC
    std::int32_t Consolidated; // seconds since 1970-01-01 UTC; 0 if never consolidated
    char RobotSerial[kSerialFieldSize];
    char CabinetSerial[kSerialFieldSize];
    double AT;
    double AxisAT[kAxisCount];
    std::int32_t OTE;
    std::int32_t AxisOTE[kAxisCount];

    // Started = now, Consolidated and the values = 0, the serial fields = the first 49
    // characters of the texts with every following byte zero.
    void Reset(const std::string& robotText, const std::string& cabinetText);
};

// The whole data set, and the exact content of every binary data file.
struct DataSetBlock : DataSetHeader {
    SystemRecord System;
    std::uint16_t SystemTrailerSlot;
    AxisRecord Axes[kAxisCount]; // axis 1 first
};

#pragma pack(pop)

// A field's value as a temporary. Interfaces that take a const reference (test assertions,
// std::min and std::max) would otherwise bind it to a possibly misaligned field.
template <typename T>
constexpr T ByValue(T value)
{
    return value;
}

// Copies text into a serial field: cut to 49 characters, zero-filled to the end.
void StoreSerialField(char (&field)[kSerialFieldSize], const std::string& text);

// The text of a serial field, up to its first zero byte (or all 50 bytes if there is none).
std::string SerialFieldText(const char (&field)[kSerialFieldSize]);

// The layouts are fixed by the controller and by the files already on disk.
static_assert(sizeof(SystemRecord) == 392);
static_assert(offsetof(SystemRecord, CTms) == 12);
static_assert(offsetof(SystemRecord, MTms) == 20);
static_assert(offsetof(SystemRecord, TES2QS) == 44);
static_assert(offsetof(SystemRecord, MSG_R) == 48);
static_assert(offsetof(SystemRecord, RobotSerialNumber) == 128);
static_assert(offsetof(SystemRecord, AdapterMac) == 132);
static_assert(offsetof(SystemRecord, Iob3Id) == 138);
static_assert(offsetof(SystemRecord, Reserved) == 146);
static_assert(sizeof(SystemTrailer) == 2);

static_assert(sizeof(AxisRecord) == 228);
static_assert(offsetof(AxisRecord, MT) == 8);
static_assert(offsetof(AxisRecord, MTms) == 12);
static_assert(offsetof(AxisRecord, MRS_V) == 16);
static_assert(offsetof(AxisRecord, MRS_T) == 24);
static_assert(offsetof(AxisRecord, MRA_V) == 32);
static_assert(offsetof(AxisRecord, MRA_T) == 40);
static_assert(offsetof(AxisRecord, MTq_V) == 48);
static_assert(offsetof(AxisRecord, MTq_T) == 56);
static_assert(offsetof(AxisRecord, MTP) == 64);
static_assert(offsetof(AxisRecord, MxT) == 72);
static_assert(offsetof(AxisRecord, GTYPE) == 96);
static_assert(offsetof(AxisRecord, TE) == 100);
static_assert(offsetof(AxisRecord, TEOT) == 108);
static_assert(offsetof(AxisRecord, BTYPE) == 116);
static_assert(offsetof(AxisRecord, FE) == 120);
static_assert(offsetof(AxisRecord, RFE) == 128);
static_assert(offsetof(AxisRecord, SBD) == 136);
static_assert(offsetof(AxisRecord, AR) == 144);
static_assert(offsetof(AxisRecord, MSG_A) == 148);

static_assert(sizeof(DataSetHeader) == 192);
static_assert(offsetof(DataSetHeader, Consolidated) == 4);
static_assert(offsetof(DataSetHeader, RobotSerial) == 8);
static_assert(offsetof(DataSetHeader, CabinetSerial) == 58);
static_assert(offsetof(DataSetHeader, AT) == 108);
static_assert(offsetof(DataSetHeader, AxisAT) == 116);
static_assert(offsetof(DataSetHeader, OTE) == 164);
static_assert(offsetof(DataSetHeader, AxisOTE) == 168);

static_assert(sizeof(DataSetBlock) == 1954);
static_assert(std::is_trivially_copyable_v<DataSetBlock>, "blocks are copied and stored as plain bytes");
static_assert(alignof(DataSetBlock) == 1 && alignof(SystemRecord) == 1 && alignof(AxisRecord) == 1);
// The block derives from its header, which offsetof accepts with a warning only.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(DataSetBlock, System) == 192);
static_assert(offsetof(DataSetBlock, SystemTrailerSlot) == 584);
static_assert(offsetof(DataSetBlock, Axes) == 586);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
