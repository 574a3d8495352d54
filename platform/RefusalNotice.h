#pragma once
// Where a start that ends early says why, so that an administrator finds the reason where
// the system keeps a service's words: on Linux one line on standard error, which the journal
// keeps beside the unit; on Windows, where the program has no console, an error event in
// the Application event log under the source "VORoziver", which Event Viewer shows.

#include <string>

namespace platform {

// reason: one line naming what stood in the way and where, without the program's name.
void TellRefusalToStart(const std::string& reason);

} // namespace platform
