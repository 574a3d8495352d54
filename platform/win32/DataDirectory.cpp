#include "platform/DataDirectory.h"

namespace platform {

// Windows grants the right to delete a file through its access control list, not through a
// bit of the directory.
bool SharedDirectoryLacksStickyBit(const std::string&) { return false; }

} // namespace platform
