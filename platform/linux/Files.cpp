/*
 * Reads whole regular files up to a byte limit, replaces files by writing a synced sibling ".new"
 * file and renaming it over the target, and removes files, syncing the containing directory after
 * renames and unlinks. Every system call goes through a small wrapper that first asks
 * FileOperationFails(); when it answers true, the wrapper fails as the real call would, setting
 * errno to EIO. Descriptors are held by a local FileDescriptor, so every early return closes them.
 * Calls interrupted by a signal are retried until they complete or fail for another reason.
 */
#include "platform/Files.h"

#include "platform/FileFaultCounter.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool FaultHere() { return FileOperationFails(); }

// Owns one descriptor, with -1 meaning none, and closes it on destruction; copying is deleted so
// no two objects ever close the same descriptor.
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
    // Closes now, so that a late write-back error is seen.
    bool Close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor never closes the number a second time, even
        // when close reports an error.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// O_CLOEXEC is added to every open so the descriptor is not inherited across exec; with
// FileOperationFails() true, callers see EIO rather than ENOENT and classify it as a failed open.
int OpenFile(const std::string& path, int flags, mode_t mode = 0)
{
    if (FaultHere()) {
        errno = EIO;
        return -1;
    }
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t ReadSome(int fd, char* buffer, std::size_t size)
{
    if (FaultHere()) {
        errno = EIO;
        return -1;
    }
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t WriteSome(int fd, const char* data, std::size_t size)
{
    if (FaultHere()) {
        // A torn write: part of the bytes reach the file before the failure.
        if (size > 1)
            (void)::write(fd, data, size / 2);
        // Set after the partial write, so any errno that write left behind is replaced by EIO.
        errno = EIO;
        return -1;
    }
    ssize_t written;
    do
        written = ::write(fd, data, size);
    while (written < 0 && errno == EINTR);
    return written;
}

// Advances past each partial write until all bytes are out: for 10 bytes, a write of 4 leaves 6
// starting at data+4. A return of 0 counts as failure so the loop cannot spin forever.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = WriteSome(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Sync(int fd) { return !FaultHere() && ::fsync(fd) == 0; }

bool RenameOver(const std::string& from, const std::string& to)
{
    return !FaultHere() && ::rename(from.c_str(), to.c_str()) == 0;
}

// The parent of "a/b.txt" is "a"; a bare "b.txt" has an empty parent, so "." is used and the
// current directory is synced.
std::string DirectoryOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes a rename or an unlink in the directory of path survive a power cut.
bool SyncDirectoryOf(const std::string& path)
{
    if (FaultHere())
        return false;
    FileDescriptor dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.IsOpen() && ::fsync(dir.Get()) == 0;
}

bool WriteNewFile(const std::string& path, const char* data, std::size_t size)
{
    // O_TRUNC makes a stale temporary left by an earlier attempt start over empty; the file is
    // written, fsynced, then closed, and close's own result decides success.
    FileDescriptor file(OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!file.IsOpen())
        return false;
    if (!WriteAll(file.Get(), data, size) || !Sync(file.Get()))
        return false;
    return file.Close();
}

} // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes)
{
    // Cleared first, so every result other than Ok leaves contents empty.
    contents.clear();
    // Non-blocking, so that a FIFO at that path cannot stall the caller; it is refused below.
    FileDescriptor file(OpenFile(path, O_RDONLY | O_NONBLOCK));
    if (!file.IsOpen())
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::CannotOpen;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return ReadStatus::CannotOpen;
    // Directories, FIFOs and devices are reported as Missing, the same as an absent file.
    if (!S_ISREG(info.st_mode))
        return ReadStatus::Missing;

    // Reads no more than fstat reported, capped at maxBytes: a 5000-byte file with maxBytes 4096
    // yields its first 4096 bytes and Ok.
    const std::size_t expected = std::min(static_cast<std::size_t>(info.st_size), maxBytes);
    contents.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t got = ReadSome(file.Get(), contents.data() + done, expected - done);
        // End of file before the expected size, as when the file shrank after fstat, also fails.
        if (got <= 0) {
            contents.clear();
            return ReadStatus::ReadFailed;
        }
        done += static_cast<std::size_t>(got);
    }
    return ReadStatus::Ok;
}

bool ReplaceFileDurably(const std::string& path, const void* data, std::size_t size, FileVisibility)
{
    const std::string temporary = path + ".new";
    // The new contents are synced before the rename, so the path shows either the old or the new
    // contents; on any failure the temporary is unlinked and false returned.
    if (!WriteNewFile(temporary, static_cast<const char*>(data), size) || !RenameOver(temporary, path)) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The result is the directory sync's, so true means the rename itself was made durable.
    return SyncDirectoryOf(path);
}

bool ReplaceFileDurably(const std::string& path, std::string_view data)
{
    return ReplaceFileDurably(path, data.data(), data.size());
}

bool RemoveFile(const std::string& path)
{
    // Once the unlink succeeds the name is gone, so the result of the directory sync is ignored.
    if (FaultHere() || ::unlink(path.c_str()) != 0)
        return false;
    SyncDirectoryOf(path);
    return true;
}

} // namespace platform
