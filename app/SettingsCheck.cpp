#include "app/SettingsCheck.h"

#include "app/StartRefusal.h"
#include "config/SettingsReading.h"
#include "platform/Files.h"
#include "platform/SettingsLocation.h"

SettingsCheck CheckSettings()
{
    SettingsCheck check;
    const std::string store = platform::SettingsStoreName();
    // A file that cannot be read would read as one whose values are all missing: that is a
    // start's refusal, not fifteen notes.
    std::string firstByte;
    if (platform::ReadWholeFile(platform::SettingsFilePath(), platform::FileRole::Shared, firstByte, 1) !=
        platform::ReadStatus::Ok) {
        check.status = ExitStatusFor(StartRefusal::SettingsUnreadable);
        check.reason = store + ": " + platform::SettingsFileFault();
        return check;
    }
    CSettings settings;
    const SettingsReading reading = ReadSettingsForUse(settings, SettingsKeyPath());
    for (const SettingsFinding& finding : reading.findings)
        check.lines += finding.text + "\n";
    if (reading.Usable()) {
        check.lines += store + ": the service would run with these settings\n";
    } else {
        check.status = ExitStatusFor(StartRefusal::SettingsUnusable);
        check.lines += store + ": the service would refuse to start\n";
    }
    return check;
}
