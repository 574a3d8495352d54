#pragma once
// The operating system's own answers, as the default environment gives them. Only the
// default environment (SystemEnv.cpp) asks these; everything else goes through
// Env::Current(), where a test may stand in.

#include "platform/FileSystem.h"

#include <cstdint>

namespace platform {

// The system's clock: seconds since 1970-01-01 00:00 UTC.
std::int64_t SystemTime();

// The platform's real file system.
FileSystem& SystemFileSystem();

// The lead bytes of the system's ANSI code page, as Env::LeadByteTable gives them.
const std::uint8_t* SystemLeadByteTable();

// 64 bits from a generator seeded once from the system's entropy.
std::uint64_t RandomTemporaryNameDraw();

} // namespace platform
