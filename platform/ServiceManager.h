#pragma once
// What the service tells the system's service manager about itself: that it is ready, and
// one line of state that an administrator sees beside the service (systemctl status). This
// is no log: each line replaces the one before, and nothing is kept. On Windows, and on
// Linux without a service manager listening, these do nothing.

#include <string>

namespace platform {

// Start-up is complete; status is the first state line.
void ReportServiceReady(const std::string& status);

// Replaces the state line. Line breaks are not allowed in it.
void ReportServiceStatus(const std::string& status);

// The settings are being read again; ReportServiceReloaded follows once that is over,
// whether they were taken up or not.
void ReportServiceReloading();
void ReportServiceReloaded();

} // namespace platform
