/*
 * Copies text into and out of the fixed 50-byte serial fields and resets a block header.
 */
#include "dataset/Records.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

void StoreSerialField(char (&field)[kSerialFieldSize], const std::string& text)
{
    // Zeroing first leaves every byte after the text zero, and cutting the text to 49 characters
    // keeps the last byte zero.
    std::memset(field, 0, kSerialFieldSize);
    std::memcpy(field, text.data(), std::min(text.size(), kSerialFieldSize - 1));
}

std::string SerialFieldText(const char (&field)[kSerialFieldSize])
{
    const char* end = std::find(field, field + kSerialFieldSize, '\0');
    return std::string(field, end);
}

void DataSetHeader::Reset(const std::string& robotText, const std::string& cabinetText)
{
    *this = DataSetHeader{};
    Started = platform::CurrentTime();
    StoreSerialField(RobotSerial, robotText);
    StoreSerialField(CabinetSerial, cabinetText);
}
