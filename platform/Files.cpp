#include "platform/Files.h"

#include "platform/Env.h"

#include <algorithm>
#include <memory>

namespace platform {
namespace {

enum class Flush { ToDisk, Never };

bool WriteWhole(WritableFile& file, const char* data, std::size_t size, Flush flush = Flush::ToDisk)
{
    return file.Append(data, size) && (flush == Flush::Never || file.Sync()) && file.Close();
}

// The tearable way, for a file whose rename a reader refused: see InPlaceFallback.
bool WriteInPlace(FileSystem& fileSystem, const std::string& path, const char* data, std::size_t size)
{
    const std::unique_ptr<WritableFile> file = fileSystem.OpenInPlace(path, size);
    return file && WriteWhole(*file, data, size);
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

bool ReplaceFile(FileSystem& fileSystem, const std::string& name, FileRole role, const char* bytes,
                 std::size_t size, FileVisibility visibility, InPlaceFallback fallback, Flush flush)
{
    const std::string path = fileSystem.ContentPathOf(name, role);
    if (!NameIsFree(fileSystem, path, role))
        return false;
    std::unique_ptr<WritableFile> temporary = fileSystem.CreateBeside(path, role, visibility);
    if (!temporary)
        return false;
    const std::string temporaryPath = temporary->Path();
    const bool written = WriteWhole(*temporary, bytes, size, flush);
    temporary.reset();
    if (!written) {
        fileSystem.DiscardTemporary(temporaryPath);
        return false;
    }
    switch (fileSystem.RenameOver(temporaryPath, path)) {
    case RenameResult::Renamed:
        return flush == Flush::Never || fileSystem.FlushDirectoryOf(path);
    case RenameResult::HeldByReader:
        fileSystem.DiscardTemporary(temporaryPath);
        return fallback == InPlaceFallback::WhenHeldByReader && WriteInPlace(fileSystem, path, bytes, size);
    case RenameResult::Failed:
        break;
    }
    fileSystem.DiscardTemporary(temporaryPath);
    return false;
}

} // namespace

bool ReplaceFileDurably(const std::string& name, FileRole role, const void* data, std::size_t size,
                        FileVisibility visibility, InPlaceFallback fallback)
{
    return ReplaceFile(ActiveFileSystem(), name, role, static_cast<const char*>(data), size, visibility, fallback,
                       Flush::ToDisk);
}

bool ReplaceFileAtomically(const std::string& path, FileRole role, std::string_view data)
{
    return ReplaceFile(ActiveFileSystem(), path, role, data.data(), data.size(), FileVisibility::Normal,
                       InPlaceFallback::Off, Flush::Never);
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
