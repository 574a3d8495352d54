#pragma once
// A data directory on a small file system of the test's own, and the filling of it at a
// moment when the service has no save in flight (mounting needs root).

#include "Programs.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace e2e {

using namespace std::chrono_literals;

// A tmpfs mounted over a directory for the life of the object.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& directory, const char* size) : m_directory(directory)
    {
        const std::string options = std::string("size=") + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        m_error = errno;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_directory.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return m_mounted; }
    int Error() const { return m_error; }

private:
    std::string m_directory;
    bool m_mounted = false;
    int m_error = 0;
};

// Appends to a file until the file system refuses more; returns the bytes it took.
inline std::size_t TopUp(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return 0;
    const std::string chunk(4096, 'f');
    std::size_t written = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        const std::size_t put = std::fwrite(chunk.data(), 1, chunk.size(), file);
        written += put;
        if (put < chunk.size() || std::fflush(file) != 0)
            break;
    }
    std::fclose(file);
    return written;
}

inline std::uint64_t FreeBlocks(const std::string& directory)
{
    struct statvfs info { };
    return ::statvfs(directory.c_str(), &info) == 0 ? info.f_bfree : ~0ull;
}

// A save in flight holds a new file beside its target, named "<target>.<digits>.tmp".
inline bool SaveInFlight(const std::string& directory)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".tmp")
            return true;
    return false;
}

inline bool StoppedBySignal(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t state = text.rfind(')');
    return state != std::string::npos && state + 2 < text.size() && text[state + 2] == 'T';
}

// Fills the file system to its last block at a moment when the service has no save in
// flight. A save that holds a block for its new file when the disk fills frees the old
// file's block at its rename: that one block would be room for every later save, as each
// replaces a file of its own size. So the service is stopped (SIGSTOP) until the directory
// shows no new file of a save, the disk is topped up, and it goes on. Returns the bytes the
// filler took; 0 when no such moment came.
inline std::size_t FillUpBetweenSaves(const std::string& filler, const std::string& directory, pid_t service)
{
    std::size_t written = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        ::kill(service, SIGSTOP);
        WaitUntil([&] { return StoppedBySignal(service); }, 2s);
        const bool saving = SaveInFlight(directory);
        if (!saving)
            written += TopUp(filler);
        const bool full = !saving && FreeBlocks(directory) == 0;
        ::kill(service, SIGCONT);
        if (full)
            return written;
        std::this_thread::sleep_for(3ms);
    }
    return 0;
}

} // namespace e2e
