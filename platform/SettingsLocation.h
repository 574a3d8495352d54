#pragma once
// Where the settings store lives, for the start-up checks made before anything reads or
// writes it, and for the reason a start that cannot use it gives. On Windows the store is
// the registry, which has no folder to miss.

#include <optional>
#include <string>

namespace platform {

// Names the settings file for the rest of this process, as VOROZIVER_REGISTRY does.
void UseSettingsFile(const std::string& path);

// The file that holds the settings: the one named by VOROZIVER_REGISTRY, or the default.
std::string SettingsFilePath();

// The store as an administrator names it in a reason: "settings file /etc/voroziver/
// registry.reg", or the registry key on Windows.
std::string SettingsStoreName();

// Why the folder that should hold the settings file does not serve: it does not exist or is
// no folder, in the system's words; nothing when it is there. A mistyped path is then
// refused instead of growing a tree of new folders.
std::optional<std::string> SettingsFolderFault();

// After the store could neither be read nor written back: why, as far as the system tells
// ("Is a directory", "Permission denied"), for the administrator. Looks only, and never
// blocks on what stands at the file's name.
std::string SettingsFileFault();

} // namespace platform
