/*
 * Removes the temporaries an interrupted save left beside a target. Its directory is listed and,
 * when the content path differs (a shared file behind a link), that directory too. Each file, or
 * with FilesAndLinks each link, whose name is a temporary of that path is removed. A directory
 * with a removal is flushed once.
 */
#include "platform/LeftoverTemporaries.h"

#include "platform/TemporaryName.h"

#include <vector>

namespace platform {
namespace {

bool IsTakenFor(DirectoryEntry::Kind kind, LeftoverEntries taken)
{
    return kind == DirectoryEntry::Kind::File ||
           (kind == DirectoryEntry::Kind::Link && taken == LeftoverEntries::FilesAndLinks);
}

std::size_t RemoveTemporariesBeside(FileSystem& fileSystem, const std::string& target, LeftoverEntries taken)
{
    std::vector<DirectoryEntry> entries;
    // A listing cut short still names entries worth removing.
    (void)fileSystem.ListEntriesBeside(target, entries);
    std::size_t removed = 0;
    for (const DirectoryEntry& entry : entries) {
        if (IsTakenFor(entry.kind, taken) && IsTemporaryNameBeside(entry.path, target) &&
            fileSystem.RemoveFile(entry.path))
            ++removed;
    }
    // Should a power cut bring a removed entry back, the next start removes it again.
    if (removed > 0)
        (void)fileSystem.FlushDirectoryOf(target);
    return removed;
}

} // namespace

std::size_t RemoveLeftoverTemporaries(const std::string& target, FileRole role)
{
    return RemoveLeftoverTemporaries(ActiveFileSystem(), target, role, LeftoverEntries::FilesAndLinks);
}

std::size_t RemoveLeftoverTemporaries(FileSystem& fileSystem, const std::string& target, FileRole role,
                                      LeftoverEntries entries)
{
    // An empty target names no directory: nothing is listed and 0 is returned.
    if (target.empty())
        return 0;
    std::size_t removed = RemoveTemporariesBeside(fileSystem, target, entries);
    const std::string content = fileSystem.ContentPathOf(target, role);
    // Equal paths would list one directory twice; the second pass only covers content behind a
    // link.
    if (content != target)
        removed += RemoveTemporariesBeside(fileSystem, content, entries);
    return removed;
}

} // namespace platform
