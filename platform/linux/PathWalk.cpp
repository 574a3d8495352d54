#include "platform/linux/PathWalk.h"

#include <cerrno>
#include <climits>
#include <deque>

#include <fcntl.h>

namespace platform {
namespace {

using Names = std::deque<std::string>;

constexpr mode_t kNewDirectoryMode = 0755;

// The names of text between its slashes, put in front of pending, in their order.
void PrependNames(Names& pending, const std::string& text)
{
    Names names;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const std::string::size_type slash = text.find('/', start);
        const std::string::size_type end = slash == std::string::npos ? text.size() : slash;
        if (end > start)
            names.push_back(text.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

int OpenAt(int directory, const std::string& name, int flags)
{
    int fd;
    do
        fd = ::openat(directory, name.c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

FileDescriptor OpenStart(bool absolute)
{
    return FileDescriptor(OpenAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY));
}

WalkResult FailureOf(int error)
{
    return error == ENOENT || error == ENOTDIR ? WalkResult::Missing : WalkResult::Failed;
}

// The entry itself, never what a link there names.
FileDescriptor OpenEntry(const FileDescriptor& directory, const std::string& name, MissingDirectories missing)
{
    FileDescriptor entry(OpenAt(directory.Get(), name, O_PATH | O_NOFOLLOW));
    if (entry.IsOpen() || errno != ENOENT || missing != MissingDirectories::Create)
        return entry;
    // mkdirat never follows a link at the name: one planted meanwhile is judged below.
    if (::mkdirat(directory.Get(), name.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST)
        return entry;
    return FileDescriptor(OpenAt(directory.Get(), name, O_PATH | O_NOFOLLOW));
}

// Puts a trusted link's target in front of the names still to walk; an absolute target
// starts again at the root.
WalkResult FollowLink(FileDescriptor& current, const FileDescriptor& link, const struct stat& status,
                      Names& pending, int& links)
{
    if (++links > kLinkHops || !IsTrustedLink(status))
        return WalkResult::Refused;
    char text[PATH_MAX];
    // Read from the link opened and judged, not from whatever has its name now.
    const ssize_t length = ::readlinkat(link.Get(), "", text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
        return WalkResult::Failed;
    const std::string target(text, static_cast<std::size_t>(length));
    PrependNames(pending, target);
    if (target.front() == '/') {
        current = OpenStart(true);
        if (!current.IsOpen())
            return WalkResult::Failed;
    }
    return WalkResult::Reached;
}

// Moves current one name further down, or on to a trusted link's target.
WalkResult Step(FileDescriptor& current, Names& pending, int& links, MissingDirectories missing)
{
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".")
        return WalkResult::Reached;
    FileDescriptor entry = OpenEntry(current, name, missing);
    struct stat status {};
    if (!entry.IsOpen())
        return FailureOf(errno);
    if (::fstat(entry.Get(), &status) != 0)
        return WalkResult::Failed;
    if (S_ISDIR(status.st_mode)) {
        current = std::move(entry);
        return WalkResult::Reached;
    }
    if (S_ISLNK(status.st_mode))
        return FollowLink(current, entry, status, pending, links);
    return WalkResult::Missing;
}

} // namespace

bool IsTrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool IsTrustedLink(const struct stat& link) { return IsTrustedOwner(link.st_uid) && link.st_nlink == 1; }

WalkResult OpenDirectoryOf(const std::string& path, PlaceOfName& place, MissingDirectories missing)
{
    if (path.empty())
        return WalkResult::Missing;
    const std::string::size_type slash = path.rfind('/');
    Names pending;
    if (slash != std::string::npos)
        PrependNames(pending, path.substr(0, slash));
    FileDescriptor current = OpenStart(path.front() == '/');
    if (!current.IsOpen())
        return WalkResult::Failed;
    int links = 0;
    while (!pending.empty()) {
        const WalkResult step = Step(current, pending, links, missing);
        if (step != WalkResult::Reached)
            return step;
    }
    place.directory = std::move(current);
    place.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return WalkResult::Reached;
}

} // namespace platform
