#pragma once
// Files, read or written whole within one call. Every file the system rewrites goes
// through ReplaceFileDurably (or, for a file it rebuilds at every poll and need not keep,
// ReplaceFileAtomically), so that a reader or a crash finds the old content or the new
// one, never a torn mix.

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Reads the file at path from its start, at most maxBytes bytes, into contents (cleared
// first, and left empty on failure).
ReadStatus ReadWholeFile(const std::string& path, FileRole role, std::string& contents,
                         std::size_t maxBytes = SIZE_MAX);

// What a Windows save does when a reader holds the file open without delete sharing, so
// that the rename over it is refused.
enum class InPlaceFallback {
    Off,             // the save fails and the file keeps its old content; the caller retries later
    WhenHeldByReader // the content is written over the file in place: a crash meanwhile can tear it,
                     // so only for a file that is rebuilt whole at every poll
};

// Writes the bytes to a new temporary file beside the file's content (for a shared file
// behind a followed link, beside the link's target), flushes it to the disk, renames it over
// path and flushes the directory. True only when the new content is in place whole and
// durable; on false the file at path is as it was (a failure after the rename, while
// flushing the directory, leaves the new content in place) and no temporary is left.
// A new file is written readable by everyone, as the web front end must read it; a
// replaced file keeps its owner, group and mode (Linux) or its attributes and security
// (Windows) where the system lets it. At an own file's name another account's file is moved
// aside first (ForeignFiles.h); where it cannot be moved, nothing is written and the result
// is false.
bool ReplaceFileDurably(const std::string& path, FileRole role, const void* data, std::size_t size,
                        FileVisibility visibility = FileVisibility::Normal,
                        InPlaceFallback fallback = InPlaceFallback::Off);
bool ReplaceFileDurably(const std::string& path, FileRole role, std::string_view data,
                        InPlaceFallback fallback = InPlaceFallback::Off);

// As ReplaceFileDurably, but neither the new file nor its directory is flushed to the disk:
// for a file rebuilt whole at every poll from data kept elsewhere, which a reader must never
// see half-written. A file system that carries a file's data with its rename over an existing
// file (ext4 in its default data=ordered mode with auto_da_alloc, btrfs) keeps the old
// version or the new one across a power cut; elsewhere (XFS, NTFS) a power cut may leave it
// empty or zeroed until its next rewrite. Where there is no file at path yet, none of them
// does so, and the first version is flushed as ReplaceFileDurably flushes it.
bool ReplaceFileAtomically(const std::string& path, FileRole role, std::string_view data,
                           InPlaceFallback fallback = InPlaceFallback::Off);

// One file of ReplaceFilesDurably.
struct FileReplacement {
    std::string path;
    FileRole role;
    const void* data;
    std::size_t size;
    FileVisibility visibility = FileVisibility::Normal;
};

// Replaces the files in the order given, each as ReplaceFileDurably does, with one flush for
// the renames of each directory instead of one for each file: every new content is flushed
// before the first rename, the renames follow in order, then the directories. Returns how many
// of the files, counted from the first, now hold their new content durably; the first that
// could not be written or renamed ends the renames, and the files after it keep their old
// content. A file a reader holds (Windows) is not replaced.
std::size_t ReplaceFilesDurably(std::span<const FileReplacement> files);

// ReadWholeFile and ReplaceFileDurably through the file system given instead of the active
// one: the settings store's file goes through SettingsFileSystem().
ReadStatus ReadWholeFile(FileSystem& fileSystem, const std::string& path, FileRole role, std::string& contents,
                         std::size_t maxBytes = SIZE_MAX);
bool ReplaceFileDurably(FileSystem& fileSystem, const std::string& path, FileRole role, std::string_view data);

// Deletes the file at path and flushes its directory. False when it could not be deleted
// (a missing file included). At an own file's name another account's file is moved aside
// instead, which frees the name as well; false when it cannot be moved.
bool RemoveFile(const std::string& path, FileRole role);

// True for a path that names its place without the working directory: /… here, X:\…, X:/…
// or \\server\… on Windows.
bool IsFullPath(const std::string& path);

} // namespace platform
