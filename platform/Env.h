#pragma once
// The environment: every service whose answer a test may need to choose is reached through
// one Env, so that the clock, the file system, the code page, the temporaries' names and the
// COM runtime's allocations all have a single place where a test stands in for them.
// Env::Default() is the system's own; a test derives from EnvWrapper, changes only what it
// needs and makes its wrapper current for a while (platform/testing/ScopedEnv.h).

#include "platform/FileSystem.h"

#include <cstdint>

namespace platform {

class Env {
public:
    virtual ~Env() = default;

    // The system's own environment; it lives as long as the process.
    static Env& Default();

    // The environment every service reaches: Default() until another is made current.
    static Env& Current();

    // Makes env the one every service reaches from now on; the program hands Default() in at
    // its start. The caller keeps env alive while it is current, and for as long as another
    // thread may still be in one of its calls.
    static void SetCurrent(Env& env);

    // Seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t Now() = 0;

    // The file operations of the file functions: the data files, the export, the history and
    // the metrics file.
    virtual FileSystem& Files() = 0;

    // The file operations on the settings store's file (on Linux; Windows keeps the settings
    // in the registry). Apart from Files() because the settings are read before any data
    // file: a test that fails the data files' operations one by one never meets these.
    virtual FileSystem& SettingsFiles() = 0;

    // 256 entries, non-zero for the lead bytes of the ANSI code page; nullptr while it is
    // single-byte, so that scanning loops can search byte-wise without asking per byte.
    virtual const std::uint8_t* LeadByteTable() = 0;

    // The next 64 bits of the random part of a temporary file's name.
    virtual std::uint64_t DrawTemporaryName() = 0;

    // Asked before each string and array allocation of the in-process COM runtime (the Linux
    // build's); false fails the allocation, as when memory runs out.
    virtual bool MayAllocateCom() = 0;
};

} // namespace platform
