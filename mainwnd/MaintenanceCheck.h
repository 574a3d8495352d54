#pragma once
// The daily check of the maintenance items: about once a day, and whenever it is made due
// (at the start, after a resume), it reads the parameter file and posts a reminder for each
// item that is due or in one of its reminder windows, unless the controller installation is
// an office installation.

#include "mainwnd/ParameterFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDurDataSet;
class CMSVinterface;

// The once-a-day latch: a full check runs at the first check in the hours 00 to 11 that
// follows a check in the hours 12 to 23, so with the program running around the clock once
// a day, shortly after midnight.
enum class MaintenanceLatch {
    Idle, // a check ran earlier; waiting for the next morning
    Due,  // a check is due at the next observation
    Done, // the check ran; waiting for the afternoon
};

// Where a check looks.
struct MaintenanceSources {
    std::string versionKey;    // the controller installation's key, with InstallationDir
    std::string parameterFile; // full path
};

// What a check found, for the state line and the metrics.
struct MaintenanceCheckReport {
    std::optional<ParameterFile> file;            // the parameter file, if the check read it
    std::optional<std::size_t> remindersHeldBack; // if the check went through the items
    std::vector<std::string> posted; // each reminder posted, "Name (due Date)"
    std::size_t refusedPosts = 0; // reminders the message service refused
};

class MaintenanceCheck {
public:
    // The next check runs in full whatever the time of day.
    void MakeDue() { m_latch = MaintenanceLatch::Due; }
    MaintenanceLatch Latch() const { return m_latch; }

    // False when the check was not carried out: the clock cannot be read, the installation
    // directory cannot be read (the latch stays due, so the next observation tries again), or
    // the parameter file cannot be read (the next try is the next morning's). An item without
    // "LastMTC" counts from the data set's start, which begins now if it has not yet.
    // messages: where reminders are posted; null posts none.
    bool Run(const MaintenanceSources& sources, CDurDataSet& dataSet, CMSVinterface* messages,
             MaintenanceCheckReport& report);

private:
    // False when the latch says no full check is due now.
    bool MoveLatch(int localHour);
    // Posts at most kMostRemindersADay and notes in report what was posted and refused;
    // returns how many due reminders were held back.
    std::size_t RemindOfDueItems(const ParameterFile& file, std::uint32_t now, CDurDataSet& dataSet,
                                 CMSVinterface* messages, MaintenanceCheckReport& report) const;

    MaintenanceLatch m_latch = MaintenanceLatch::Idle;
};
