#pragma once
// The one reading of the settings that the service's start, voroziver --check and a reload
// while running share, so that each takes a value the same way and names the same problems.
// Reading writes nothing. Only the start then fills in what is missing, each missing value
// on its own with its default; a value that is present, usable or not, is never written.

#include "config/Settings.h"

#include <string>
#include <vector>

struct SettingsFinding {
    enum class Kind {
        Note,     // worth telling, and the service runs: a value not set, a DURpath without
                  // its trailing separator, a data directory that does not exist yet
        Unusable, // the service cannot run with this value and refuses to start
    };
    Kind kind = Kind::Note;
    std::string text; // begins with the setting's name: "TCPport: 70000 is not a port number (1 to 65535)"
};

struct SettingsReading {
    std::vector<SettingsFinding> findings; // in the order of the settings
    std::vector<std::string> missing;      // the names of the fifteen that are not set

    bool Usable() const;
    // Not one of the fifteen is set: an empty key, or a store that could not be read.
    bool NoneSet() const;
    // The texts of the unusable findings, in order.
    std::vector<std::string> Problems() const;
};

// The settings' key below HKEY_LOCAL_MACHINE.
std::string SettingsKeyPath();

// Resets settings and reads the fifteen and the optional settings of key into it as the
// service uses them: DURpath with its trailing separator added when it lacks one, the times
// as stored (KeepTimesInRange is the caller's). A missing value leaves its field in its "not
// read" state. Writes nothing.
SettingsReading ReadSettingsForUse(CSettings& settings, const std::string& key);

// Sets each field that reading found missing to its default, in memory only: what a start
// would write and then read. Fields of values that are present stay as read, a present 0 too.
void TakeDefaultsOfMissing(const SettingsReading& reading, CSettings& settings);

// Writes the default of each value that reading found missing, one by one. False when one
// of them could not be written; the others are still tried.
bool WriteMissingDefaults(const SettingsReading& reading, const std::string& key);

// The lines of the start's refusal: the first problem, and how many more --check lists.
std::string SettingsRefusalText(const std::vector<std::string>& problems);
