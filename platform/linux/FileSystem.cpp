// The real file system on Linux: POSIX calls, each retried on EINTR. Every call reaches the
// directory of its path through PathWalk.h and acts on the name there (*at calls), so that no
// link another account planted, at the name or on the way, leads it elsewhere.

#include "platform/FileSystem.h"
#include "platform/ForeignFiles.h"
#include "platform/TemporaryName.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/PathWalk.h"
#include "platform/SystemServices.h"

#include <cerrno>
#include <climits>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Files the system creates must be readable by the web front end.
constexpr mode_t kNewFileMode = 0644;
constexpr int kNameAttempts = 100;

int OpenAtRetrying(int directory, const std::string& name, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::openat(directory, name.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class PosixReadableFile final : public ReadableFile {
public:
    PosixReadableFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(char* buffer, std::size_t size, std::size_t& got) override
    {
        ssize_t result;
        do
            result = ::read(m_fd.Get(), buffer, size);
        while (result < 0 && errno == EINTR);
        got = result > 0 ? static_cast<std::size_t>(result) : 0;
        return result >= 0;
    }

private:
    FileDescriptor m_fd;
    std::uint64_t m_size;
};

class PosixWritableFile final : public WritableFile {
public:
    PosixWritableFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    const std::string& Path() const override { return m_path; }
    bool Append(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd.Get(), data, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    // Only starts the write: on ext4 the blocks of every file so started are then allocated
    // in the journal transaction that the next Sync commits, so that the Syncs of files
    // written together share one commit.
    void StartWriteBack() override { (void)::sync_file_range(m_fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE); }
    // ext4 records a file's new size only when its write has ended: a Sync that commits the
    // journal while another file's write is still under way leaves that file's size to a
    // second commit, which the other file's Sync then has to make.
    void FinishWriteBack() override
    {
        (void)::sync_file_range(m_fd.Get(), 0, 0,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    bool Sync() override { return ::fsync(m_fd.Get()) == 0; }
    bool Close() override { return m_fd.Close(); }

private:
    FileDescriptor m_fd;
    std::string m_path;
};

std::string DirectoryOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The directory part of path up to its last separator, as path spells it: "" for a bare name.
std::string DirectoryPrefixOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

DirectoryEntry::Kind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return DirectoryEntry::Kind::File;
    return S_ISLNK(mode) ? DirectoryEntry::Kind::Link : DirectoryEntry::Kind::Other;
}

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The place of path's name, or false when its directory cannot be reached as PathWalk.h allows.
bool Reach(const std::string& path, PlaceOfName& place)
{
    return OpenDirectoryOf(path, place) == WalkResult::Reached;
}

// The directory of a place opened for reading its entries or flushing them.
FileDescriptor OpenListable(const PlaceOfName& place)
{
    return FileDescriptor(OpenAtRetrying(place.directory.Get(), ".", O_RDONLY | O_DIRECTORY));
}

// Whose own files count where the directory is: root's, this account's, and those of the
// directory's owner. The owner can already replace every entry of its directory (the sticky
// bit does not bind it), so its files give nobody more than the directory does; and it is the
// account the service normally runs as, whose data a start by hand as root must take up
// rather than set aside.
bool IsOwnFileOwner(uid_t owner, int directory)
{
    struct stat info {};
    return IsTrustedOwner(owner) || (::fstat(directory, &info) == 0 && info.st_uid == owner);
}

// Gives the new file what the file it replaces had. Only root may give a file away; anyone
// else keeps at least the group (when a member of it) and the mode. A name that shares its
// file with another hard link passes nothing on: that file's owner and mode belong to the
// other name. Nor does another account's file at an own file's name, planted since it was
// moved aside: the new file would read as foreign. Set-id bits are never passed on, as no
// file of the service needs them. Never a reason to fail.
void TakeOwnershipOf(int fd, const PlaceOfName& target, FileRole role)
{
    struct stat old {};
    if (::fstatat(target.directory.Get(), target.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode) || old.st_nlink > 1)
        return;
    if (role == FileRole::Own && !IsOwnFileOwner(old.st_uid, target.directory.Get()))
        return;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 0777);
}

std::string ResolvedBeside(const std::string& link, const std::string& target)
{
    if (!target.empty() && target.front() == '/')
        return target;
    return (std::filesystem::path(DirectoryOf(link)) / target).string();
}

enum class LinkCheck { NotALink, Trusted, Untrusted };

// Looks at the entry at the place's name itself. The owner and the target are read from the
// one entry opened, so that a link swapped in meanwhile cannot borrow the checked one's owner.
LinkCheck CheckLink(const PlaceOfName& place, const std::string& path, std::string& target)
{
    FileDescriptor entry(OpenAtRetrying(place.directory.Get(), place.name, O_PATH | O_NOFOLLOW));
    struct stat info {};
    if (!entry.IsOpen() || ::fstat(entry.Get(), &info) != 0)
        return LinkCheck::Untrusted;
    if (!S_ISLNK(info.st_mode))
        return LinkCheck::NotALink;
    if (!IsTrustedLink(info))
        return LinkCheck::Untrusted;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(entry.Get(), "", text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
        return LinkCheck::Untrusted;
    target = ResolvedBeside(path, std::string(text, static_cast<std::size_t>(length)));
    return LinkCheck::Trusted;
}

// A way that cannot be walked is no reason to start afresh: only a missing directory reads
// as a missing file.
ReadStatus ReadStatusOf(WalkResult way)
{
    return way == WalkResult::Missing ? ReadStatus::Missing : ReadStatus::CannotOpen;
}

ReadStatus OpenFailure(int error)
{
    return error == ENOENT || error == ENOTDIR ? ReadStatus::Missing : ReadStatus::CannotOpen;
}

// Takes the opened entry when it is a file the role lets the caller read. A directory, a
// FIFO or a device where a file is expected is nobody's data: it counts as no file at all,
// and is left where it is. So is an own file that shares its content with another name: a
// hard link planted under it could lead to any file of the same file system; and an own
// file of another account, which may hold an old copy of the service's data. The owner is
// read from the file opened, so that one swapped in meanwhile is judged itself.
ReadStatus Accept(FileDescriptor& fd, const PlaceOfName& place, const std::string& path, FileRole role,
                  std::unique_ptr<ReadableFile>& file)
{
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return ReadStatus::CannotOpen;
    if (!S_ISREG(info.st_mode) || (role == FileRole::Own && info.st_nlink > 1))
        return ReadStatus::Missing;
    if (role == FileRole::Own && !IsOwnFileOwner(info.st_uid, place.directory.Get())) {
        RecordForeignFile(path, ForeignFileFate::NotRead);
        return ReadStatus::Missing;
    }
    file = std::make_unique<PosixReadableFile>(fd.Release(), static_cast<std::uint64_t>(info.st_size));
    return ReadStatus::Ok;
}

class PosixFileSystem final : public FileSystem {
public:
    ReadStatus OpenForReading(const std::string& path, FileRole role, std::unique_ptr<ReadableFile>& file) override
    {
        // Each step opens without following a link at the name, and follows one only after
        // checking who made it.
        std::string current = path;
        for (int hop = 0; hop <= kLinkHops; ++hop) {
            PlaceOfName place;
            const WalkResult way = OpenDirectoryOf(current, place);
            if (way != WalkResult::Reached)
                return ReadStatusOf(way);
            // Non-blocking, so that a FIFO at that path cannot stall the caller; it is refused below.
            FileDescriptor fd(
                OpenAtRetrying(place.directory.Get(), place.name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
            if (fd.IsOpen())
                return Accept(fd, place, current, role, file);
            if (errno != ELOOP)
                return OpenFailure(errno);
            if (role == FileRole::Own)
                return ReadStatus::Missing;
            std::string target;
            switch (CheckLink(place, current, target)) {
            case LinkCheck::Trusted:
                current = std::move(target);
                break;
            case LinkCheck::NotALink: // replaced meanwhile: open the new entry
                break;
            case LinkCheck::Untrusted:
                return ReadStatus::Missing;
            }
        }
        return ReadStatus::Missing;
    }

    std::string ContentPathOf(const std::string& path, FileRole role) override
    {
        std::string current = path;
        if (role == FileRole::Own)
            return current;
        for (int hop = 0; hop < kLinkHops; ++hop) {
            PlaceOfName place;
            std::string target;
            if (!Reach(current, place) || CheckLink(place, current, target) != LinkCheck::Trusted)
                break;
            current = std::move(target);
        }
        // Whatever this names is replaced by the rename: a link left here is never written through.
        return current;
    }

    std::unique_ptr<WritableFile> CreateBeside(const std::string& target, FileRole role, FileVisibility) override
    {
        PlaceOfName place;
        if (!Reach(target, place) || place.name.empty())
            return nullptr;
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string path = TemporaryNameBeside(target);
            const std::string name = place.name + path.substr(target.size());
            const int fd = OpenAtRetrying(place.directory.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                          kNewFileMode);
            if (fd >= 0) {
                TakeOwnershipOf(fd, place, role);
                return std::make_unique<PosixWritableFile>(fd, std::move(path));
            }
            if (errno != EEXIST)
                return nullptr;
        }
        return nullptr;
    }

    RenameResult RenameOver(const std::string& from, const std::string& target) override
    {
        PlaceOfName to, source;
        if (!Reach(target, to))
            return RenameResult::Failed;
        // A temporary beside its target is renamed within the one directory opened.
        const std::string prefix = DirectoryPrefixOf(target);
        if (DirectoryPrefixOf(from) == prefix)
            return ::renameat(to.directory.Get(), from.substr(prefix.size()).c_str(), to.directory.Get(),
                              to.name.c_str()) == 0
                       ? RenameResult::Renamed
                       : RenameResult::Failed;
        if (!Reach(from, source))
            return RenameResult::Failed;
        return ::renameat(source.directory.Get(), source.name.c_str(), to.directory.Get(), to.name.c_str()) == 0
                   ? RenameResult::Renamed
                   : RenameResult::Failed;
    }

    bool FlushDirectoryOf(const std::string& path) override
    {
        PlaceOfName place;
        if (!Reach(path, place))
            return false;
        const FileDescriptor dir = OpenListable(place);
        return dir.IsOpen() && ::fsync(dir.Get()) == 0;
    }

    bool RemoveFile(const std::string& path) override
    {
        PlaceOfName place;
        return Reach(path, place) && ::unlinkat(place.directory.Get(), place.name.c_str(), 0) == 0;
    }

    SetAsideResult SetAsideIfForeign(const std::string& path) override
    {
        PlaceOfName place;
        struct stat info {};
        // A directory that cannot be reached holds nothing to move; the write there fails by itself.
        if (!Reach(path, place) ||
            ::fstatat(place.directory.Get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || IsOwnFileOwner(info.st_uid, place.directory.Get()))
            return SetAsideResult::NotForeign;
        // rename never follows a link at either name, and in a sticky directory the kernel
        // lets only the directory's owner (the service) move another account's file.
        const bool moved = ::renameat(place.directory.Get(), place.name.c_str(), place.directory.Get(),
                                      ForeignNameOf(place.name).c_str()) == 0;
        RecordForeignFile(path, moved ? ForeignFileFate::SetAside : ForeignFileFate::InTheWay);
        return moved ? SetAsideResult::SetAside : SetAsideResult::Failed;
    }

    bool ListEntriesBeside(const std::string& path, std::vector<DirectoryEntry>& entries) override
    {
        PlaceOfName place;
        if (!Reach(path, place))
            return false;
        FileDescriptor listable = OpenListable(place);
        if (!listable.IsOpen())
            return false;
        const std::unique_ptr<DIR, DirectoryCloser> dir(::fdopendir(listable.Get()));
        if (!dir)
            return false;
        listable.Release(); // the listing owns it now
        const std::string prefix = DirectoryPrefixOf(path);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr)
                return errno == 0;
            const std::string name = entry->d_name;
            struct stat status {};
            // An entry gone since the listing is no entry.
            if (name == "." || name == ".." ||
                ::fstatat(::dirfd(dir.get()), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            entries.push_back(DirectoryEntry{prefix + name, KindOf(status.st_mode)});
        }
    }

    void DiscardTemporary(const std::string& path) override { (void)RemoveFile(path); }

    // A rename on Linux is never refused because a reader holds the file.
    std::unique_ptr<WritableFile> OpenInPlace(const std::string&, std::uint64_t) override { return nullptr; }
};

} // namespace

bool IsFullPath(const std::string& path) { return path.size() > 1 && path[0] == '/'; }

FileSystem& SystemFileSystem()
{
    static PosixFileSystem real;
    return real;
}

} // namespace platform
