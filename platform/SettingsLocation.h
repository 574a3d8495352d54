#pragma once
// Where the settings store lives, for the start-up checks made before anything reads or
// writes it. On Windows the store is the registry, which has no folder to miss.

#include <string>

namespace platform {

// Names the settings file for the rest of this process, as VOROZIVER_REGISTRY does.
void UseSettingsFile(const std::string& path);

// The file that holds the settings: the one named by VOROZIVER_REGISTRY, or the default.
std::string SettingsFilePath();

// False when the folder that should hold the settings file does not exist (or is not a
// folder): a mistyped path is then refused instead of growing a tree of new folders.
bool SettingsFolderExists();

} // namespace platform
