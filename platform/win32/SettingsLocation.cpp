#include "platform/SettingsLocation.h"

namespace platform {

// The registry key is created when missing; there is no file to name.
void UseSettingsFile(const std::string&) {}

std::string SettingsFilePath() { return "HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver"; }

std::string SettingsStoreName() { return "settings key " + SettingsFilePath(); }

std::optional<std::string> SettingsFolderFault() { return std::nullopt; }

std::string SettingsFileFault() { return "cannot be read or written back"; }

} // namespace platform
