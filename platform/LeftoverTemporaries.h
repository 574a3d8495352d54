#pragma once
// The temporaries a save leaves behind when the process ends in its middle (a kill, a power
// cut): written beside the target under a name of TemporaryNameBeside, never renamed and
// never removed, they would gather in the data directory over the years.

#include "platform/FileSystem.h"

#include <cstddef>
#include <string>

namespace platform {

// Removes every entry beside target that a save of target could have created as its
// temporary: a file, or a link planted under such a name (the link goes, what it names
// stays). A directory or a special file under such a name is left alone, and so is every
// other name. A shared file's temporaries lie beside the file its links lead to as well,
// and are removed there too. Only at start, before anything saves: a save in flight would
// lose its temporary. Removal goes through the active file system; an entry that cannot be
// listed or removed is left where it is. Returns how many entries were removed.
std::size_t RemoveLeftoverTemporaries(const std::string& target, FileRole role);

} // namespace platform
