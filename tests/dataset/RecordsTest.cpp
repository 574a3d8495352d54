/*
 * Checks that the record types place their fields at the byte offsets of the stored file image.
 * Values are written into a zeroed byte vector at raw offsets, copied into a DataSetBlock with
 * memcpy, and read back through the named fields. A second test puts one byte pattern at every
 * axis record's offset in a block and compares it with the same pattern in an 8-aligned
 * AxisRecord. A third test checks how a serial text is cut and zero-filled in its fixed-size
 * field.
 */
#include "dataset/Records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Copies the bytes of value into place with memcpy, so the destination offset needs no alignment.
template <typename T>
void PutAt(std::vector<unsigned char>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

DataSetBlock BlockFromBytes(const std::vector<unsigned char>& bytes)
{
    DataSetBlock block;
    std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}

// Values placed at raw byte offsets of a file image must come out of the named fields.
// Every axis record in a block starts 2 bytes off a 4-byte boundary, so most of these are
// read from misaligned places.
struct FieldCase {
    const char* name;
    std::size_t offset;
    double value;
    bool isDouble;
    std::function<double(const DataSetBlock&)> read;
};

// The system record starts at byte 192 of the block image.
constexpr std::size_t kSystem = 192;
// Axis numbers start at 1. Axis(1) = 586, just past the 2-byte slot at 584, and each record takes
// 228 bytes, so Axis(6) = 586 + 5*228 = 1726. Because 586 is 2 mod 4 and 228 is 0 mod 4, every
// axis record starts 2 mod 4.
constexpr std::size_t Axis(int n) { return 586 + 228 * static_cast<std::size_t>(n - 1); }

TEST(RecordsTest, FieldsDecodeFromTheirFileOffsets)
{
    const FieldCase cases[] = {
        {"Started", 0, 1104537600, false, [](const DataSetBlock& b) { return b.Started; }},
        {"Consolidated", 4, 1136073600, false, [](const DataSetBlock& b) { return b.Consolidated; }},
        {"AT", 108, 2.5, true, [](const DataSetBlock& b) { return b.AT; }},
        {"AxisAT[5]", 156, -3.25, true, [](const DataSetBlock& b) { return b.AxisAT[5]; }},
        {"OTE", 164, 17, false, [](const DataSetBlock& b) { return b.OTE; }},
        {"AxisOTE[5]", 188, -4, false, [](const DataSetBlock& b) { return b.AxisOTE[5]; }},
        {"System.CTms", kSystem + 12, 999, false, [](const DataSetBlock& b) { return b.System.CTms; }},
        {"System.MSG_R[19]", kSystem + 124, 77, false, [](const DataSetBlock& b) { return b.System.MSG_R[19]; }},
        {"System.RobotSerialNumber", kSystem + 128, -1, false,
         [](const DataSetBlock& b) { return b.System.RobotSerialNumber; }},
        {"System.Iob3Id high", kSystem + 142, 0x08070605, false,
         [](const DataSetBlock& b) { return b.System.Iob3Id[1]; }},
        {"SystemTrailerSlot", 584, 0xBEEF, false, [](const DataSetBlock& b) { return b.SystemTrailerSlot; }},
        {"Axes[0].MRS_V", Axis(1) + 16, 1.5, true, [](const DataSetBlock& b) { return b.Axes[0].MRS_V; }},
        {"Axes[0].MTP", Axis(1) + 64, -7.5, true, [](const DataSetBlock& b) { return b.Axes[0].MTP; }},
        {"Axes[0].TE", Axis(1) + 100, 40.0, true, [](const DataSetBlock& b) { return b.Axes[0].TE; }},
        {"Axes[1].TEOT", Axis(2) + 108, 60.0, true, [](const DataSetBlock& b) { return b.Axes[1].TEOT; }},
        {"Axes[2].BTYPE", Axis(3) + 116, 11, false, [](const DataSetBlock& b) { return b.Axes[2].BTYPE; }},
        {"Axes[3].RFE", Axis(4) + 128, 2.0, true, [](const DataSetBlock& b) { return b.Axes[3].RFE; }},
        {"Axes[4].SBD", Axis(5) + 136, 0.5, true, [](const DataSetBlock& b) { return b.Axes[4].SBD; }},
        {"Axes[5].MxT[2]", Axis(6) + 88, 20.5, true, [](const DataSetBlock& b) { return b.Axes[5].MxT[2]; }},
        {"Axes[5].MSG_A[19]", Axis(6) + 224, 123, false, [](const DataSetBlock& b) { return b.Axes[5].MSG_A[19]; }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> image(sizeof(DataSetBlock), 0);
        // Each value is written in its field's width: 8 bytes for a double, 2 unsigned bytes for
        // the slot at 584, otherwise 4 bytes as int32 after passing through int64.
        if (c.isDouble)
            PutAt(image, c.offset, c.value);
        else if (c.offset == 584)
            PutAt(image, c.offset, static_cast<std::uint16_t>(c.value));
        else
            PutAt(image, c.offset, static_cast<std::int32_t>(static_cast<std::int64_t>(c.value)));
        const DataSetBlock block = BlockFromBytes(image);
        const double read = c.read(block);
        // Iob3Id[1] is compared as an unsigned 32-bit value, read from the upper four of the eight
        // bytes at system offset 138.
        if (c.offset == kSystem + 142)
            EXPECT_EQ(static_cast<std::uint32_t>(read), 0x08070605u);
        else
            EXPECT_EQ(read, c.value);
    }
}

// The same axis record read from an aligned buffer and from inside a block, where it sits
// on a 2-aligned offset, must give the same values.
TEST(RecordsTest, AxisRecordInsideBlockReadsLikeAlignedRecord)
{
    std::vector<unsigned char> axisImage(sizeof(AxisRecord));
    // Byte i of the pattern is (i*37 + 11) mod 256, so neighbouring bytes differ and a shifted
    // field would be noticed.
    for (std::size_t i = 0; i < axisImage.size(); ++i)
        axisImage[i] = static_cast<unsigned char>(i * 37 + 11);
    // The reference record gets 8-byte alignment, so its doubles are read from natural places.
    alignas(8) AxisRecord aligned;
    std::memcpy(&aligned, axisImage.data(), sizeof aligned);

    std::vector<unsigned char> blockImage(sizeof(DataSetBlock), 0);
    // The same axis image is copied to each of the kAxisCount axis offsets, so every record in the
    // block must read like the aligned one.
    for (int n = 1; n <= kAxisCount; ++n)
        std::memcpy(blockImage.data() + Axis(n), axisImage.data(), axisImage.size());
    const DataSetBlock block = BlockFromBytes(blockImage);

    // The pattern makes some doubles NaN, so they are compared by their bits.
    const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
    for (int n = 0; n < kAxisCount; ++n) {
        SCOPED_TRACE(n);
        const AxisRecord& inBlock = block.Axes[n];
        EXPECT_EQ(bits(inBlock.MRS_V), bits(aligned.MRS_V));
        EXPECT_EQ(bits(inBlock.MTP), bits(aligned.MTP));
        EXPECT_EQ(bits(inBlock.MxT[1]), bits(aligned.MxT[1]));
        EXPECT_EQ(bits(inBlock.TE), bits(aligned.TE));
        EXPECT_EQ(bits(inBlock.RFE), bits(aligned.RFE));
        EXPECT_EQ(bits(inBlock.SBD), bits(aligned.SBD));
        EXPECT_EQ(ByValue(inBlock.GTYPE), ByValue(aligned.GTYPE));
        EXPECT_EQ(ByValue(inBlock.AR), ByValue(aligned.AR));
        EXPECT_EQ(ByValue(inBlock.MSG_A[7]), ByValue(aligned.MSG_A[7]));
        EXPECT_EQ(ByValue(inBlock.MTms), ByValue(aligned.MTms));
    }
}

TEST(RecordsTest, SerialFieldIsCutTo49AndZeroFilled)
{
    char field[kSerialFieldSize];
    std::memset(field, 'x', sizeof field);
    // A 60-character text leaves 49 characters, with a terminating 0 at index 49 over the 'x'
    // fill.
    StoreSerialField(field, std::string(60, 'A'));
    EXPECT_EQ(SerialFieldText(field), std::string(49, 'A'));
    EXPECT_EQ(field[49], '\0');

    // A shorter text zero-fills all the rest of the field, so nothing left from the previous 49
    // A's survives from index 3 on.
    StoreSerialField(field, "123");
    EXPECT_EQ(SerialFieldText(field), "123");
    for (std::size_t i = 3; i < kSerialFieldSize; ++i)
        EXPECT_EQ(field[i], '\0') << i;
}

} // namespace
