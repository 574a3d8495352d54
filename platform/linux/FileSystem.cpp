// The real file system on Linux: POSIX calls, each retried on EINTR.

#include "platform/FileSystem.h"
#include "platform/ForeignFiles.h"
#include "platform/TemporaryName.h"
#include "platform/testing/FileSystemOverride.h"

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
// More links in a row than an administrator makes; a longer chain or a loop reads as missing.
constexpr int kLinkHops = 8;

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd;
};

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

// The kernel's rule for links in sticky directories: a link is trusted when root or the
// account following it made it, never when whoever else can write in the directory did.
// Own files follow the same rule, as the web server's account cannot make a file root's.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Gives the new file what the file it replaces had. Only root may give a file away; anyone
// else keeps at least the group (when a member of it) and the mode. A name that shares its
// file with another hard link passes nothing on: that file's owner and mode belong to the
// other name. Nor does another account's file at an own file's name, planted since it was
// moved aside: the new file would read as foreign. Set-id bits are never passed on, as no
// data file needs them. Never a reason to fail.
void TakeOwnershipOf(int fd, const std::string& target, FileRole role)
{
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink > 1)
        return;
    if (role == FileRole::Own && !TrustedOwner(old.st_uid))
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

// Looks at the entry at path itself. The owner and the target are read from the one entry
// opened, so that a link swapped in meanwhile cannot borrow the checked one's owner.
LinkCheck CheckLink(const std::string& path, std::string& target)
{
    FileDescriptor entry(OpenRetrying(path, O_PATH | O_NOFOLLOW));
    struct stat info {};
    if (!entry.IsOpen() || ::fstatat(entry.Get(), "", &info, AT_EMPTY_PATH) != 0)
        return LinkCheck::Untrusted;
    if (!S_ISLNK(info.st_mode))
        return LinkCheck::NotALink;
    if (!TrustedOwner(info.st_uid))
        return LinkCheck::Untrusted;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(entry.Get(), "", text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
        return LinkCheck::Untrusted;
    target = ResolvedBeside(path, std::string(text, static_cast<std::size_t>(length)));
    return LinkCheck::Trusted;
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
ReadStatus Accept(FileDescriptor& fd, const std::string& path, FileRole role, std::unique_ptr<ReadableFile>& file)
{
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return ReadStatus::CannotOpen;
    if (!S_ISREG(info.st_mode) || (role == FileRole::Own && info.st_nlink > 1))
        return ReadStatus::Missing;
    if (role == FileRole::Own && !TrustedOwner(info.st_uid)) {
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
        // Each step opens without following a link at the end of the path, and follows one
        // only after checking who made it.
        std::string current = path;
        for (int hop = 0; hop <= kLinkHops; ++hop) {
            // Non-blocking, so that a FIFO at that path cannot stall the caller; it is refused below.
            FileDescriptor fd(OpenRetrying(current, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
            if (fd.IsOpen())
                return Accept(fd, current, role, file);
            if (errno != ELOOP)
                return OpenFailure(errno);
            if (role == FileRole::Own)
                return ReadStatus::Missing;
            std::string target;
            switch (CheckLink(current, target)) {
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
            std::string target;
            if (CheckLink(current, target) != LinkCheck::Trusted)
                break;
            current = std::move(target);
        }
        // Whatever this names is replaced by the rename: a link left here is never written through.
        return current;
    }

    std::unique_ptr<WritableFile> CreateBeside(const std::string& target, FileRole role, FileVisibility) override
    {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = TemporaryNameBeside(target);
            const int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
            if (fd >= 0) {
                TakeOwnershipOf(fd, target, role);
                return std::make_unique<PosixWritableFile>(fd, std::move(name));
            }
            if (errno != EEXIST)
                return nullptr;
        }
        return nullptr;
    }

    RenameResult RenameOver(const std::string& from, const std::string& target) override
    {
        return ::rename(from.c_str(), target.c_str()) == 0 ? RenameResult::Renamed : RenameResult::Failed;
    }

    bool FlushDirectoryOf(const std::string& path) override
    {
        FileDescriptor dir(OpenRetrying(DirectoryOf(path), O_RDONLY | O_DIRECTORY));
        return dir.IsOpen() && ::fsync(dir.Get()) == 0;
    }

    bool RemoveFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    SetAsideResult SetAsideIfForeign(const std::string& path) override
    {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || TrustedOwner(info.st_uid))
            return SetAsideResult::NotForeign;
        // rename never follows a link at either name, and in a sticky directory the kernel
        // lets only the directory's owner (the service) move another account's file.
        const bool moved = ::rename(path.c_str(), ForeignNameOf(path).c_str()) == 0;
        RecordForeignFile(path, moved ? ForeignFileFate::SetAside : ForeignFileFate::InTheWay);
        return moved ? SetAsideResult::SetAside : SetAsideResult::Failed;
    }

    bool ListEntriesBeside(const std::string& path, std::vector<DirectoryEntry>& entries) override
    {
        const std::string prefix = DirectoryPrefixOf(path);
        const std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(prefix.empty() ? "." : prefix.c_str()));
        if (!dir)
            return false;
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

    void DiscardTemporary(const std::string& path) override { (void)::unlink(path.c_str()); }

    // A rename on Linux is never refused because a reader holds the file.
    std::unique_ptr<WritableFile> OpenInPlace(const std::string&, std::uint64_t) override { return nullptr; }
};

} // namespace

bool IsFullPath(const std::string& path) { return path.size() > 1 && path[0] == '/'; }

namespace testing {

FileSystem& RealFileSystem()
{
    static PosixFileSystem real;
    return real;
}

} // namespace testing

} // namespace platform
