#include "platform/Files.h"

#include "platform/Env.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

enum class Flush { ToDisk, Never };

// Ends the writing of a file: flushes it to the disk when asked, then closes it, so that a
// late write-back error is seen. True when both went well.
bool FinishWriting(WritableFile& file, Flush flush)
{
    return (flush == Flush::Never || file.Sync()) && file.Close();
}

// The tearable way, for a file whose rename a reader refused: see InPlaceFallback.
bool WriteInPlace(FileSystem& fileSystem, const std::string& path, const char* data, std::size_t size,
                  Flush flush)
{
    const std::unique_ptr<WritableFile> file = fileSystem.OpenInPlace(path, size);
    return file && file->Append(data, size) && FinishWriting(*file, flush);
}

// Whether a file is at path now. Opening it is the one look the file layer offers; it costs
// the disk nothing.
bool FileIsThere(FileSystem& fileSystem, const std::string& path, FileRole role)
{
    std::unique_ptr<ReadableFile> file;
    return fileSystem.OpenForReading(path, role, file) == ReadStatus::Ok;
}

} // namespace

FileSystem& ActiveFileSystem() { return Env::Current().Files(); }

FileSystem& SettingsFileSystem() { return Env::Current().SettingsFiles(); }

ReadStatus ReadWholeFile(const std::string& path, FileRole role, std::string& contents, std::size_t maxBytes)
{
    return ReadWholeFile(ActiveFileSystem(), path, role, contents, maxBytes);
}

ReadStatus ReadWholeFile(FileSystem& fileSystem, const std::string& path, FileRole role, std::string& contents,
                         std::size_t maxBytes)
{
    contents.clear();
    std::unique_ptr<ReadableFile> file;
    const ReadStatus opened = fileSystem.OpenForReading(path, role, file);
    if (opened != ReadStatus::Ok)
        return opened;

    const std::size_t expected =
        static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), static_cast<std::uint64_t>(maxBytes)));
    contents.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        std::size_t got = 0;
        if (!file->Read(contents.data() + done, expected - done, got) || got == 0) {
            contents.clear();
            return ReadStatus::ReadFailed;
        }
        done += got;
    }
    return ReadStatus::Ok;
}

namespace {

// Whether the service may put its own content at path: another account's file at an own
// file's name must first go aside, as writing over it or deleting it would destroy what
// that account keeps there.
bool NameIsFree(FileSystem& fileSystem, const std::string& path, FileRole role)
{
    return role != FileRole::Own || fileSystem.SetAsideIfForeign(path) != SetAsideResult::Failed;
}

// A new temporary beside the content at path, still open and holding the bytes; none when
// it could not be made or written (nothing is left then).
std::unique_ptr<WritableFile> TemporaryHolding(FileSystem& fileSystem, const std::string& path, FileRole role,
                                               const char* bytes, std::size_t size, FileVisibility visibility)
{
    if (!NameIsFree(fileSystem, path, role))
        return nullptr;
    std::unique_ptr<WritableFile> temporary = fileSystem.CreateBeside(path, role, visibility);
    if (!temporary || temporary->Append(bytes, size))
        return temporary;
    const std::string temporaryPath = temporary->Path();
    temporary.reset(); // closed before it goes
    fileSystem.DiscardTemporary(temporaryPath);
    return nullptr;
}

// A new temporary beside the content at path, holding the bytes (flushed to the disk when
// asked); its path, or empty when it could not be made whole (nothing is left then).
std::string WriteTemporary(FileSystem& fileSystem, const std::string& path, FileRole role, const char* bytes,
                           std::size_t size, FileVisibility visibility, Flush flush)
{
    std::unique_ptr<WritableFile> temporary = TemporaryHolding(fileSystem, path, role, bytes, size, visibility);
    if (!temporary)
        return {};
    const std::string temporaryPath = temporary->Path();
    const bool written = FinishWriting(*temporary, flush);
    temporary.reset();
    if (written)
        return temporaryPath;
    fileSystem.DiscardTemporary(temporaryPath);
    return {};
}

bool ReplaceFile(FileSystem& fileSystem, const std::string& name, FileRole role, const char* bytes,
                 std::size_t size, FileVisibility visibility, InPlaceFallback fallback, Flush flush)
{
    const std::string path = fileSystem.ContentPathOf(name, role);
    // The file systems that carry an unflushed file's data along with its rename (ext4's
    // default, for one) do so only for a rename over an existing file; a first version is
    // therefore made durable like any other, once.
    if (flush == Flush::Never && !FileIsThere(fileSystem, path, role))
        flush = Flush::ToDisk;
    const std::string temporaryPath = WriteTemporary(fileSystem, path, role, bytes, size, visibility, flush);
    if (temporaryPath.empty())
        return false;
    switch (fileSystem.RenameOver(temporaryPath, path)) {
    case RenameResult::Renamed:
        return flush == Flush::Never || fileSystem.FlushDirectoryOf(path);
    case RenameResult::HeldByReader:
        fileSystem.DiscardTemporary(temporaryPath);
        return fallback == InPlaceFallback::WhenHeldByReader && WriteInPlace(fileSystem, path, bytes, size, flush);
    case RenameResult::Failed:
        break;
    }
    fileSystem.DiscardTemporary(temporaryPath);
    return false;
}

// The text of path up to its last separator, that included: two paths with the same text
// here lie in the same directory on every system, whichever of '/' and '\\' separates there.
std::string DirectoryTextOf(const std::string& path)
{
    const std::size_t end = path.find_last_of("/\\");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

} // namespace

bool ReplaceFileDurably(const std::string& name, FileRole role, const void* data, std::size_t size,
                        FileVisibility visibility, InPlaceFallback fallback)
{
    return ReplaceFile(ActiveFileSystem(), name, role, static_cast<const char*>(data), size, visibility, fallback,
                       Flush::ToDisk);
}

bool ReplaceFileAtomically(const std::string& path, FileRole role, std::string_view data, InPlaceFallback fallback)
{
    return ReplaceFile(ActiveFileSystem(), path, role, data.data(), data.size(), FileVisibility::Normal, fallback,
                       Flush::Never);
}

namespace {

// A new content of ReplaceFilesDurably on its way: the file beside its target, open until
// flushed.
struct PendingReplacement {
    std::string path; // where the content goes
    std::string temporaryPath;
    std::unique_ptr<WritableFile> temporary;
};

// Writes each content to a new temporary beside its file and starts its write to the disk, up
// to the first that cannot be written (which leaves nothing).
std::vector<PendingReplacement> StartTemporaries(FileSystem& fileSystem, std::span<const FileReplacement> files)
{
    std::vector<PendingReplacement> pending;
    for (const FileReplacement& file : files) {
        std::string path = fileSystem.ContentPathOf(file.path, file.role);
        std::unique_ptr<WritableFile> temporary = TemporaryHolding(
            fileSystem, path, file.role, static_cast<const char*>(file.data), file.size, file.visibility);
        if (!temporary)
            break;
        std::string temporaryPath = temporary->Path();
        temporary->StartWriteBack();
        pending.push_back({std::move(path), std::move(temporaryPath), std::move(temporary)});
    }
    return pending;
}

} // namespace

std::size_t ReplaceFilesDurably(std::span<const FileReplacement> files)
{
    FileSystem& fileSystem = ActiveFileSystem();
    // Every new content is on the disk before the first rename, so that a rename that
    // survives a power cut always brings a whole file. All are written before the first is
    // flushed: their flushes then cost the disk less.
    std::vector<PendingReplacement> pending = StartTemporaries(fileSystem, files);
    for (PendingReplacement& replacement : pending)
        replacement.temporary->FinishWriteBack();
    std::size_t flushed = 0;
    while (flushed < pending.size() && FinishWriting(*pending[flushed].temporary, Flush::ToDisk))
        ++flushed;
    std::size_t renamed = 0;
    while (renamed < flushed &&
           fileSystem.RenameOver(pending[renamed].temporaryPath, pending[renamed].path) == RenameResult::Renamed)
        ++renamed;
    for (std::size_t i = renamed; i < pending.size(); ++i) {
        pending[i].temporary.reset(); // closes one not closed yet
        fileSystem.DiscardTemporary(pending[i].temporaryPath);
    }
    // One flush for the renames of each directory.
    std::vector<std::string> directories;
    for (std::size_t i = 0; i < renamed; ++i) {
        const std::string directory = DirectoryTextOf(pending[i].path);
        if (std::find(directories.begin(), directories.end(), directory) != directories.end())
            continue;
        if (!fileSystem.FlushDirectoryOf(pending[i].path))
            return i;
        directories.push_back(directory);
    }
    return renamed;
}

bool ReplaceFileDurably(const std::string& path, FileRole role, std::string_view data, InPlaceFallback fallback)
{
    return ReplaceFileDurably(path, role, data.data(), data.size(), FileVisibility::Normal, fallback);
}

bool ReplaceFileDurably(FileSystem& fileSystem, const std::string& path, FileRole role, std::string_view data)
{
    return ReplaceFile(fileSystem, path, role, data.data(), data.size(), FileVisibility::Normal,
                       InPlaceFallback::Off, Flush::ToDisk);
}

bool RemoveFile(const std::string& path, FileRole role)
{
    FileSystem& fileSystem = ActiveFileSystem();
    if (role == FileRole::Own) {
        switch (fileSystem.SetAsideIfForeign(path)) {
        case SetAsideResult::NotForeign:
            break;
        case SetAsideResult::SetAside:
            // The name is free now, as a removal would have left it.
            fileSystem.FlushDirectoryOf(path);
            return true;
        case SetAsideResult::Failed:
            return false;
        }
    }
    if (!fileSystem.RemoveFile(path))
        return false;
    // The file is gone either way; a failed flush only means a power cut may bring it back.
    fileSystem.FlushDirectoryOf(path);
    return true;
}

} // namespace platform
