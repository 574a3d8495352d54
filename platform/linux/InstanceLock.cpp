#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

std::string LockPath(const std::string& name)
{
    const char* path = std::getenv("VOROZIVER_LOCK");
    return (path && *path) ? path : "/run/lock/" + name + ".lock";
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

InstanceLockResult AcquireInstanceLock(const std::string& name)
{
    const int fd = OpenLockFile(LockPath(name));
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
