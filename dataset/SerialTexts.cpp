/*
 * Formats the robot and cabinet identity fields of a system record as texts.
 */
#include "dataset/SerialTexts.h"

#include <cstdio>

std::string CabinetSerialText(const SystemRecord& record)
{
    char text[64] = {};
    // The 64-byte buffer holds all 35 characters. Iob3Id[1], the high half, is printed before
    // Iob3Id[0].
    const int length = std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X#%08X-%08X",
                                     unsigned{record.AdapterMac[0]}, unsigned{record.AdapterMac[1]},
                                     unsigned{record.AdapterMac[2]}, unsigned{record.AdapterMac[3]},
                                     unsigned{record.AdapterMac[4]}, unsigned{record.AdapterMac[5]},
                                     unsigned{record.Iob3Id[1]}, unsigned{record.Iob3Id[0]});
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::string RobotSerialText(const SystemRecord& record)
{
    char text[16] = {};
    // Sixteen bytes hold the longest value, "-2147483648" (11 characters). A failed snprintf gives
    // an empty text.
    const int length = std::snprintf(text, sizeof text, "%ld", static_cast<long>(record.RobotSerialNumber));
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}
