#pragma once
// What a benchmark's writes cost the disk, for the programs of bench/wear.sh: the write
// requests and bytes a device completed, from /sys/block/<device>/stat, or, without a device,
// the process's own write_bytes (/proc/self/io), which counts what it handed to the file
// system rather than what reached the device.

#include <cstdint>
#include <fstream>
#include <string>

struct DeviceWrites {
    std::uint64_t requests = 0;
    std::uint64_t bytes = 0;
};

// Writes completed and bytes written, from the device's stat (sectors of 512 bytes) or, without
// one, from this process's I/O accounting (no request count there).
inline bool ReadWrites(const std::string& statPath, DeviceWrites& writes)
{
    if (!statPath.empty()) {
        std::ifstream in(statPath);
        std::uint64_t field[7] = {};
        for (std::uint64_t& value : field)
            in >> value;
        writes = {field[4], field[6] * 512};
        return static_cast<bool>(in);
    }
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "write_bytes:") {
            writes = {0, value};
            return true;
        }
    return false;
}
