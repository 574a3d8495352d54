#pragma once
// Files, read or written whole within one call. Every file the system rewrites goes
// through ReplaceFileDurably, so that a reader, a crash or a power cut finds the old
// content or the new one, never a torn mix.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class ReadStatus {
    Ok,         // contents holds the file, or its first maxBytes bytes
    Missing,    // no such file, or not a regular file
    CannotOpen, // there, but no access, locked or an I/O error: may open later
    ReadFailed, // opened, but a read failed or the file ended before its size said
};

// Reads the file at path from its start, at most maxBytes bytes, into contents (cleared
// first, and left empty on failure).
ReadStatus ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes = SIZE_MAX);

// How a rewritten file shows in a directory listing. Only Windows keeps a hidden
// attribute; elsewhere every file is written visible.
enum class FileVisibility { Normal, Hidden };

// Writes the bytes to a sibling temporary file, flushes it to the disk, renames it over
// path and flushes the directory. True only when the new content is in place whole and
// durable; on false the file at path is as it was (a failure after the rename, while
// flushing the directory, leaves the new content in place). Files are written readable by
// everyone, as the web front end must read them. On Windows, where a reader that opened
// the file without delete sharing keeps the rename from happening, the content is written
// over the file in place instead, so that a save never fails because the front end reads.
bool ReplaceFileDurably(const std::string& path, const void* data, std::size_t size,
                        FileVisibility visibility = FileVisibility::Normal);
bool ReplaceFileDurably(const std::string& path, std::string_view data);

// Deletes the file at path and flushes its directory. False when it could not be deleted
// (a missing file included).
bool RemoveFile(const std::string& path);

// Test hook for "old or new, never torn" checks: counts every file operation
// of this interface (open, each read or write call, flush, rename, directory flush,
// delete) and makes one of them fail. A write that fails first writes half of its bytes.
struct FileFault {
    int FailAt = 0;          // 1-based number of the operation to fail, counted from the call; 0: none
    bool Persistent = false; // every operation after that one fails as well
};
void InjectFileFault(FileFault fault);
void ClearFileFault();
// Operations counted since the last InjectFileFault or ClearFileFault.
int CountedFileOperations();

} // namespace platform
