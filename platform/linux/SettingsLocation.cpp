#include "platform/SettingsLocation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Where the installation puts the settings when nothing names another file.
const char kDefaultSettingsFile[] = "/etc/voroziver/registry.reg";

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What keeps the file from being read: nothing when it is a readable regular file.
std::optional<std::string> ReadingFault(const std::string& path)
{
    // O_NONBLOCK: a FIFO at the name must not stall the start that is being refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string(std::strerror(errno));
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (statted && S_ISDIR(info.st_mode))
        return std::string(std::strerror(EISDIR));
    if (statted && !S_ISREG(info.st_mode))
        return std::string("not a regular file");
    return std::nullopt;
}

} // namespace

void UseSettingsFile(const std::string& path) { ::setenv("VOROZIVER_REGISTRY", path.c_str(), 1); }

std::string SettingsFilePath()
{
    const char* path = std::getenv("VOROZIVER_REGISTRY");
    return (path && *path) ? path : kDefaultSettingsFile;
}

std::string SettingsStoreName() { return "settings file " + SettingsFilePath(); }

std::optional<std::string> SettingsFolderFault()
{
    const std::string folder = FolderOf(SettingsFilePath());
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::string(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return std::string(std::strerror(ENOTDIR));
    return std::nullopt;
}

std::string SettingsFileFault()
{
    const std::string path = SettingsFilePath();
    if (const auto fault = ReadingFault(path))
        return *fault;
    // Readable, so the values were missing and could not be written back: a rewrite makes
    // its temporary in the folder.
    const std::string folder = FolderOf(path);
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot be written back: " + folder + ": " + std::strerror(errno);
    return "cannot be read or written back";
}

} // namespace platform
