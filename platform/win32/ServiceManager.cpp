#include "platform/ServiceManager.h"

namespace platform {

// The Windows program is started at logon, not by a service manager.
void ReportServiceReady(const std::string&) {}

void ReportServiceStatus(const std::string&) {}

void ReportServiceReloading() {}

void ReportServiceReloaded() {}

} // namespace platform
