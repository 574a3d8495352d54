#pragma once
// What taking up the settings again while the service runs changes. The periods, the
// controller's address and port, the names of the files the service rewrites or reads beside
// the data set, and the metrics file take effect at once. The data directory and the data
// set's own files stay as the start found them, so that the set in memory is never stored
// over a set it was not taken up from; the first poll's delay and the run switch only mean
// something at a start. Those are reported as taking effect at the next start.

#include "config/Settings.h"

#include <string>
#include <vector>

struct SettingsReload {
    // False when the settings read cannot be used: nothing changes, problems say why.
    bool usable = true;
    std::vector<std::string> problems;
    CSettings settings;                 // what the service runs with from now on
    std::vector<std::string> changes;   // one per setting taken up: "DBUpdateTime 10 s -> 2 s"
    std::vector<std::string> atNextStart; // one per setting that changed but waits for a start
};

// running: the settings in force; read: the settings as the store holds them now, complete
// and usable.
SettingsReload PlanSettingsReload(const CSettings& running, const CSettings& read);

// A reload that cannot be used: the service keeps running as it is.
SettingsReload UnusableSettingsReload(const CSettings& running, std::vector<std::string> problems);

// The journal's words for a reload: what changed, what waits for the next start, or why the
// settings in force were kept.
std::string SettingsReloadText(const SettingsReload& reload);
