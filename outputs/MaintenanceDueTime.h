#pragma once
// Where a maintenance item of the parameter file stands: the schedule works it out, the
// metrics file publishes it. It is declared here, below both, so that the metrics file needs
// nothing of the schedule's.

#include <cstdint>
#include <string>

// Where a maintenance item stands at a given time.
enum class MaintenanceStanding {
    Scheduled, // more than six weeks before its due time
    Upcoming,  // within the six weeks before it, when reminders begin
    Due,       // at or after its due time
};

struct MaintenanceDueTime {
    std::string name; // as the parameter file has it, entity references decoded
    std::uint32_t due;
    MaintenanceStanding standing;
};
