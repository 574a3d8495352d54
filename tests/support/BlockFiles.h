#pragma once
// Data blocks as the binary files hold them, for tests that prepare or examine those files.

#include "dataset/Records.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <optional>
#include <string>

namespace testsupport {

inline std::string BlockBytes(const DataSetBlock& block)
{
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

// The block in the file, when the file exists and is exactly one block long.
inline std::optional<DataSetBlock> ReadBlock(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() != sizeof(DataSetBlock))
        return std::nullopt;
    DataSetBlock block;
    std::memcpy(&block, bytes.data(), sizeof block);
    return block;
}

} // namespace testsupport
