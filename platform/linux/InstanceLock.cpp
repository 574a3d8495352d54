#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The unit gives the service this folder as its runtime directory; a start by hand makes
// it, so that both always meet at the same lock file.
const char kDefaultLockFolder[] = "/run/voroziver";

std::string LockPath()
{
    const char* path = std::getenv("VOROZIVER_LOCK");
    if (path && *path)
        return path;
    ::mkdir(kDefaultLockFolder, 0755); // an error shows when the lock file is opened
    return std::string(kDefaultLockFolder) + "/voroziver.lock";
}

int OpenLockFile(const std::string& path)
{
    // flock needs no write access, so a file that another user created serves as well.
    // Opening without O_CREAT first keeps protected sticky directories from refusing it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

InstanceLockResult AcquireInstanceLock(const std::string&)
{
    const int fd = OpenLockFile(LockPath());
    if (fd < 0)
        return InstanceLockResult::Unavailable;
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return InstanceLockResult::Acquired; // fd stays open: the lock lives as long as the process
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
}

} // namespace platform
