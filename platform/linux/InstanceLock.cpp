#include "platform/InstanceLock.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/PathWalk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The unit gives the service this folder as its runtime directory; a start by hand makes
// it, so that both always meet at the same lock file.
const char kDefaultLockFile[] = "/run/voroziver/voroziver.lock";

std::string LockFilePath()
{
    const char* path = std::getenv("VOROZIVER_LOCK");
    return (path && *path) ? path : kDefaultLockFile;
}

// The place of the lock file's name. Whoever owns a directory on the way could swap the one
// below it for a link, and a root-run start would then create its lock file wherever that
// leads: the way follows only links root or this account made (PathWalk.h).
WalkResult ReachLockFile(const std::string& path, PlaceOfName& place)
{
    const char* named = std::getenv("VOROZIVER_LOCK");
    const bool makeMissing = !(named && *named); // only the folder that the unit provides
    return OpenDirectoryOf(path, place, makeMissing ? MissingDirectories::Create : MissingDirectories::Fail);
}

std::string WhyUnreached(WalkResult walk, int error)
{
    switch (walk) {
    case WalkResult::Missing: return "a folder on its way is missing or no folder";
    case WalkResult::Refused: return "a link on its way that neither root nor this account made";
    case WalkResult::Failed:
    case WalkResult::Reached: break;
    }
    return std::strerror(error);
}

InstanceLockOutcome Unavailable(const std::string& path, const std::string& why)
{
    return {InstanceLockResult::Unavailable, "lock file " + path + ": " + why};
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
// (O_NONBLOCK keeps a FIFO planted there from stalling the start). When it does not serve,
// why says why.
FileDescriptor OpenLockFile(const PlaceOfName& place, std::string& why)
{
    // flock needs no write access, so a file that another user created serves as well.
    // Opening without O_CREAT first keeps protected sticky directories from refusing it.
    FileDescriptor fd(OpenAtRetrying(place, 0));
    if (!fd.IsOpen() && errno == ENOENT)
        fd = FileDescriptor(OpenAtRetrying(place, O_CREAT | O_EXCL));
    if (!fd.IsOpen() && errno == EEXIST) // made by another start meanwhile
        fd = FileDescriptor(OpenAtRetrying(place, 0));
    struct stat info {};
    if (!fd.IsOpen())
        why = errno == ELOOP ? "a link, not the lock file" : std::strerror(errno);
    else if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fd.Close();
        why = "not a regular file";
    }
    return fd;
}

} // namespace

InstanceLockOutcome AcquireInstanceLock(const std::string&)
{
    const std::string path = LockFilePath();
    PlaceOfName place;
    const WalkResult walk = ReachLockFile(path, place);
    if (walk != WalkResult::Reached)
        return Unavailable(path, WhyUnreached(walk, errno));
    std::string why;
    FileDescriptor fd = OpenLockFile(place, why);
    if (!fd.IsOpen())
        return Unavailable(path, why);
    int result;
    do
        result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        (void)fd.Release(); // stays open: the lock lives as long as the process
        return {InstanceLockResult::Acquired, {}};
    }
    if (errno == EWOULDBLOCK)
        return {InstanceLockResult::HeldElsewhere, "lock file " + path + ": held by another instance"};
    return Unavailable(path, std::strerror(errno));
}

} // namespace platform
