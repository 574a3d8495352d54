#include "platform/DataDirectory.h"

#include <sys/stat.h>

namespace platform {

bool SharedDirectoryLacksStickyBit(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat info {};
    // An administrator's link to the directory leads to the one that holds the files.
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
}

} // namespace platform
