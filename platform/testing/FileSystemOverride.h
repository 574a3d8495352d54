#pragma once
// For tests only: puts another file system in place of the platform's own, so that a
// wrapper sees (and may fail) every primitive file operation of the system.

#include "platform/FileSystem.h"

namespace platform::testing {

// The platform's real file system, for a wrapper to pass its calls on to.
FileSystem& RealFileSystem();

// Makes fileSystem the active one; nullptr puts the real one back. The caller keeps
// fileSystem alive while it is installed.
void InstallFileSystem(FileSystem* fileSystem);

// The same for the settings store's file system (SettingsFileSystem).
void InstallSettingsFileSystem(FileSystem* fileSystem);

} // namespace platform::testing
