#pragma once
// The temporaries a save leaves behind when the process ends in its middle (a kill, a power
// cut): written beside the target under a name of TemporaryNameBeside, never renamed and
// never removed, they would gather in the data directory over the years.

#include "platform/FileSystem.h"

#include <cstddef>
#include <string>

namespace platform {

// Which entries under a temporary's name are taken for leftovers. A save only ever leaves a
// regular file; whoever else may write in the directory can plant anything else there.
enum class LeftoverEntries {
    FilesAndLinks, // the data directory: a link planted there goes too, as an entry (what it
                   // names stays)
    FilesOnly,     // the settings folder: anything but a file there is an administrator's
};

// Removes every entry beside target that a save of target could have created as its
// temporary: a file, or with FilesAndLinks also a link planted under such a name. A
// directory or a special file under such a name is left alone, and so is every other name.
// A shared file's temporaries lie beside the file its links lead to as well, and are removed
// there too. Only at start, before anything saves: a save in flight would lose its
// temporary. Removal goes through the active file system, or the one given; an entry that
// cannot be listed or removed is left where it is. Returns how many entries were removed.
std::size_t RemoveLeftoverTemporaries(const std::string& target, FileRole role);
std::size_t RemoveLeftoverTemporaries(FileSystem& fileSystem, const std::string& target, FileRole role,
                                      LeftoverEntries entries);

} // namespace platform
