/*
 * Sends systemd readiness, status and reload notifications through sd_notify. The 0 argument keeps
 * NOTIFY_SOCKET set for later reports.
 */
#include "platform/ServiceManager.h"

#include <systemd/sd-daemon.h>

namespace platform {

void ReportServiceReady(const std::string& status)
{
    ::sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void ReportServiceStatus(const std::string& status) { ::sd_notify(0, ("STATUS=" + status).c_str()); }

void ReportServiceReloading() { ::sd_notify(0, "RELOADING=1"); }

void ReportServiceReloaded() { ::sd_notify(0, "READY=1"); }

} // namespace platform
