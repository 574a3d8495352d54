#include "platform/LeftoverTemporaries.h"

#include "platform/TemporaryName.h"

#include <vector>

namespace platform {
namespace {

std::size_t RemoveTemporariesBeside(FileSystem& fileSystem, const std::string& target)
{
    std::vector<DirectoryEntry> entries;
    // A listing cut short still names entries worth removing.
    (void)fileSystem.ListEntriesBeside(target, entries);
    std::size_t removed = 0;
    for (const DirectoryEntry& entry : entries) {
        if (entry.kind != DirectoryEntry::Kind::Other && IsTemporaryNameBeside(entry.path, target) &&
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
    if (target.empty())
        return 0;
    FileSystem& fileSystem = ActiveFileSystem();
    std::size_t removed = RemoveTemporariesBeside(fileSystem, target);
    const std::string content = fileSystem.ContentPathOf(target, role);
    if (content != target)
        removed += RemoveTemporariesBeside(fileSystem, content);
    return removed;
}

} // namespace platform
