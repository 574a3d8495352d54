#include "platform/SettingsLocation.h"

#include <cstdlib>
#include <sys/stat.h>

namespace platform {
namespace {

// Where the installation puts the settings when nothing names another file.
const char kDefaultSettingsFile[] = "/etc/voroziver/registry.reg";

} // namespace

void UseSettingsFile(const std::string& path) { ::setenv("VOROZIVER_REGISTRY", path.c_str(), 1); }

std::string SettingsFilePath()
{
    const char* path = std::getenv("VOROZIVER_REGISTRY");
    return (path && *path) ? path : kDefaultSettingsFile;
}

bool SettingsFolderExists()
{
    const std::string path = SettingsFilePath();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return true; // the working directory
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform
