#include "platform/InstanceLock.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/PathWalk.h"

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
const char kDefaultLockFile[] = "/run/voroziver/voroziver.lock";

// The place of the lock file's name. Whoever owns a directory on the way could swap the one
// below it for a link, and a root-run start would then create its lock file wherever that
// leads: the way follows only links root or this account made (PathWalk.h).
bool ReachLockFile(PlaceOfName& place)
{
    const char* path = std::getenv("VOROZIVER_LOCK");
    if (path && *path)
        return OpenDirectoryOf(path, place) == WalkResult::Reached;
    return OpenDirectoryOf(kDefaultLockFile, place, MissingDirectories::Create) == WalkResult::Reached;
}

int OpenAtRetrying(const PlaceOfName& place, int flags)
{
    int fd;
    do
        fd = ::openat(place.directory.Get(), place.name.c_str(),
                      flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The lock file itself, never what a link at its name leads to; only a regular file serves
// (O_NONBLOCK keeps a FIFO planted there from stalling the start).
FileDescriptor OpenLockFile(const PlaceOfName& place)
{
    // flock needs no write access, so a file that another user created serves as well.
    // Opening without O_CREAT first keeps protected sticky directories from refusing it.
    FileDescriptor fd(OpenAtRetrying(place, 0));
    if (!fd.IsOpen() && errno == ENOENT)
        fd = FileDescriptor(OpenAtRetrying(place, O_CREAT | O_EXCL));
    if (!fd.IsOpen() && errno == EEXIST) // made by another start meanwhile
        fd = FileDescriptor(OpenAtRetrying(place, 0));
    struct stat info {};
    if (fd.IsOpen() && (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)))
        fd.Close();
    return fd;
}

} // namespace

InstanceLockResult AcquireInstanceLock(const std::string&)
{
    PlaceOfName place;
    if (!ReachLockFile(place))
        return InstanceLockResult::Unavailable;
    FileDescriptor fd = OpenLockFile(place);
    if (!fd.IsOpen())
        return InstanceLockResult::Unavailable;
    int result;
    do
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        (void)fd.Release(); // stays open: the lock lives as long as the process
        return InstanceLockResult::Acquired;
    }
    return errno == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
}

} // namespace platform
