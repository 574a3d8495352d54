#pragma once
// Names for the temporary files a save writes beside its target.

#include <string>

namespace platform {

// A name in the directory of target that nobody is likely to hold: target's own name with a
// random part and ".tmp" appended. The caller creates it exclusively and asks again when the
// name was taken after all.
std::string TemporaryNameBeside(const std::string& target);

// True when TemporaryNameBeside(target) could have given path: target's name, a dot, 16
// lower-case hex digits and ".tmp", nothing else.
bool IsTemporaryNameBeside(const std::string& path, const std::string& target);

} // namespace platform
