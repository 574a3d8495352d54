#pragma once
// voroziver --check: the settings read as a start reads them, through the same reading
// (config/SettingsReading.h), with nothing written, no default filled in and no lock taken,
// so that an administrator can try an edit before restarting the service.

#include <string>

struct SettingsCheck {
    int status = 0;     // 0: the service would run with these settings; else the status of the refusal
    std::string lines;  // what was found, one finding a line, and the verdict last
    std::string reason; // when the settings file cannot be read at all: why, as a refusal says it
};

// Checks the settings file the service would use (--settings, VOROZIVER_REGISTRY or the default).
SettingsCheck CheckSettings();
