#include "platform/SettingsLocation.h"

namespace platform {

// The registry key is created when missing; there is no file to name.
void UseSettingsFile(const std::string&) {}

std::string SettingsFilePath() { return "HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver"; }

bool SettingsFolderExists() { return true; }

} // namespace platform
