/*
 * Checks the two serial texts built from a system record. The cabinet text joins the 6 adapter MAC
 * bytes as uppercase hex pairs with dashes, then '#', then the 8 Iob3 bytes as two 32-bit hex
 * words, high word first. The robot text is the signed decimal of the int32 at offset 128.
 */
#include "dataset/SerialTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>

namespace {

struct SerialCase {
    std::array<unsigned char, 6> mac;
    std::array<unsigned char, 8> iob3; // as the bytes arrive from offset 138
    std::int32_t robotNumber;
    const char* cabinetText;
    const char* robotText;
};

// Builds the record from raw bytes at the offsets the controller sends them.
SystemRecord RecordFromBytes(const SerialCase& c)
{
    // The image starts zeroed, so every byte outside the serial fields is 0 in the record.
    unsigned char image[sizeof(SystemRecord)] = {};
    std::memcpy(image + 128, &c.robotNumber, 4);
    std::memcpy(image + 132, c.mac.data(), 6);
    std::memcpy(image + 138, c.iob3.data(), 8);
    SystemRecord record;
    std::memcpy(&record, image, sizeof record);
    return record;
}

TEST(SerialTextsTest, Cases)
{
    // With Iob3 bytes 1 to 8, the high word, bytes 8 down to 5, prints first as 08070605. A lone
    // 0x80 in the last byte gives 80000000 ahead of the low word, and lowercase MAC input comes
    // out in uppercase.
    const SerialCase cases[] = {
        {{0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E}, {1, 2, 3, 4, 5, 6, 7, 8}, 123456,
         "00-0A-1B-2C-3D-4E#08070605-04030201", "123456"},
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, -1, "00-00-00-00-00-00#00000000-00000000", "-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0,
         "FF-FF-FF-FF-FF-FF#FFFFFFFF-FFFFFFFF", "0"},
        {{0xab, 0xcd, 0xef, 0x01, 0x23, 0x45}, {0xEF, 0xBE, 0xAD, 0xDE, 0x0D, 0xF0, 0xAD, 0x0B}, INT_MIN,
         "AB-CD-EF-01-23-45#0BADF00D-DEADBEEF", "-2147483648"},
        {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0, 0x80}, INT_MAX, "01-02-03-04-05-06#80000000-00000000",
         "2147483647"},
    };
    for (const SerialCase& c : cases) {
        SCOPED_TRACE(c.cabinetText);
        const SystemRecord record = RecordFromBytes(c);
        EXPECT_EQ(CabinetSerialText(record), c.cabinetText);
        EXPECT_EQ(RobotSerialText(record), c.robotText);
    }
}

} // namespace
