#pragma once
// Whether the directory of the data files protects them. The web server's account writes in
// that directory too; without the sticky bit it can delete or rename over the service's
// files there, so that the totals could be lost or rolled back while the service is stopped.

#include <string>

namespace platform {

// True when the directory that holds path (path itself need not exist) lets others than its
// owner write in it (group or world) and lacks the sticky bit. False when it cannot be
// looked at, and where the system keeps no such bit (Windows).
bool SharedDirectoryLacksStickyBit(const std::string& path);

} // namespace platform
