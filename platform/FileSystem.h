#pragma once
// The primitive file operations beneath Files.h. The portable file functions are written on
// top of the current environment's FileSystem (platform/Env.h), so that one object sees
// every step a save or a read takes: each platform has one real implementation, and tests
// may put a wrapper (platform/FileSystemWrapper.h) in its place.
// Every call reports failure by its result; nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ReadStatus {
    Ok,         // contents holds the file, or its first maxBytes bytes
    CannotOpen, // exists but cannot be opened now: no access or an I/O error
    ReadFailed, // opened, but a read failed or the file ended before its size said
    Missing,    // no such file, or not a regular file (a directory, a FIFO, a device), or an
                // own file that another account owns
};

// Whose file it is, which decides whether a link at its name is followed. Whoever can write
// in the data directory can plant an entry under any name there, so:
enum class FileRole {
    Own,    // a file only this service writes (data set, backup, temporary): a link, or a
            // name another hard link shares, counts as no file and is left where it is; so
            // does a file that neither this account nor root owns, which a write or a
            // removal moves aside first (ForeignFiles.h)
    Shared, // a file an administrator may have put elsewhere behind a link (export, history,
            // parameter file, metrics file, settings file): a link is followed only when root
            // or this account owns it (and, on Linux, it has no second name)
};

// Whatever the role, the directories on a path's way are reached without passing a link or
// a reparse point that another account could have put there: on Linux one at a time from
// the root, each opened without following a link, and the file's name then acted on within
// the directory opened; on Windows each held open against renaming while the call acts. A way
// that cannot be reached so makes the call fail (a read: CannotOpen).

// How a rewritten file shows in a directory listing. Only Windows keeps a hidden
// attribute; elsewhere every file is written visible.
enum class FileVisibility { Normal, Hidden };

// What a look for another account's file at an own file's name found.
enum class SetAsideResult {
    NotForeign, // no such file there: nothing, a file of this account or root's, or no regular file
    SetAside,   // there was one; it is now at ForeignNameOf(path)
    Failed,     // there is one, and it could not be moved
};

// What came of moving a finished temporary over its target.
enum class RenameResult {
    Renamed,
    Failed,
    HeldByReader, // Windows: a reader holds the target open without delete sharing
};

// One entry of a directory listing, as the entry itself is (a link is not followed).
struct DirectoryEntry {
    enum class Kind { File, Link, Other }; // Other: a directory, a device, a FIFO, a socket
    std::string path; // the listed directory's part of the path asked about, then the entry's name
    Kind kind;
};

// A regular file opened for reading from its start.
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The file's size when it was opened.
    virtual std::uint64_t Size() const = 0;
    // Reads at most size bytes at the current position; got is 0 at the end of the file.
    virtual bool Read(char* buffer, std::size_t size, std::size_t& got) = 0;
};

class WritableFile {
public:
    virtual ~WritableFile() = default; // closes the file when Close was not called
    // The path the file was created under.
    virtual const std::string& Path() const = 0;
    // Writes all size bytes at the current position; false when any of them was not written.
    virtual bool Append(const char* data, std::size_t size) = 0;
    // Hands the content written so far to the disk without waiting for it, so that the Syncs
    // of several files written together cost the disk less. A hint: nothing is promised until
    // Sync, and where it brings nothing it does nothing.
    virtual void StartWriteBack() {}
    // Waits until what StartWriteBack handed to the disk has been written there (not yet
    // flushed from its cache), so that the Sync of one file of several finds the others'
    // blocks already placed. A hint as well.
    virtual void FinishWriteBack() {}
    // Returns once the content written so far is on the disk.
    virtual bool Sync() = 0;
    // Closes now, so that a late write-back error is seen.
    virtual bool Close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens the regular file at path for reading, following links as role allows; file is
    // set only on Ok. A FIFO or a device is refused without blocking; so is a link the role
    // does not follow, which reads as Missing.
    virtual ReadStatus OpenForReading(const std::string& path, FileRole role, std::unique_ptr<ReadableFile>& file) = 0;

    // Where a rewrite of path puts its content: path itself, or for a shared file behind
    // links the role follows, the file at their end. A name a rewrite should not follow is
    // replaced, never written through.
    virtual std::string ContentPathOf(const std::string& path, FileRole role) = 0;

    // Creates a new, empty file in the directory of target under a name nobody else holds,
    // exclusively, for writing. When target exists, the new file takes its owner, group and
    // mode where the system lets it, so that a replace keeps what the file had; an own file
    // takes no owner but this account or root. nullptr when no file could be created.
    virtual std::unique_ptr<WritableFile> CreateBeside(const std::string& target, FileRole role,
                                                       FileVisibility visibility) = 0;

    // Moves the file at from over target in one step (target need not exist).
    virtual RenameResult RenameOver(const std::string& from, const std::string& target) = 0;

    // Makes the creates, renames and removes in the directory of path survive a power cut.
    virtual bool FlushDirectoryOf(const std::string& path) = 0;

    // Deletes the file at path; false when it could not be deleted (a missing file included).
    virtual bool RemoveFile(const std::string& path) = 0;

    // Before an own file's name is written or removed: a regular file there that another
    // account owns is moved to ForeignNameOf(path), over an earlier one there, and recorded
    // (ForeignFiles.h). A link or any other entry is left to the write or removal itself.
    virtual SetAsideResult SetAsideIfForeign(const std::string& path) = 0;

    // Deletes a temporary file this process created and never published: the clean-up after
    // a failed save, which has nothing left to report.
    virtual void DiscardTemporary(const std::string& path) = 0;

    // Lists the directory that holds path (path itself need not exist). Every entry's path
    // begins with path's directory part exactly as given, so that it compares with path.
    // False when the directory cannot be read; entries then holds what was read before.
    virtual bool ListEntriesBeside(const std::string& path, std::vector<DirectoryEntry>& entries) = 0;

    // Opens the existing file at path to be written over from its start, its length already
    // set to finalSize. Only a Windows save whose rename a reader refused uses it; nullptr
    // where the platform never needs it or the file cannot be opened.
    virtual std::unique_ptr<WritableFile> OpenInPlace(const std::string& path, std::uint64_t finalSize) = 0;
};

// The file system the file functions use: Env::Current().Files().
FileSystem& ActiveFileSystem();

// The file system of the settings store's file: Env::Current().SettingsFiles().
FileSystem& SettingsFileSystem();

} // namespace platform
