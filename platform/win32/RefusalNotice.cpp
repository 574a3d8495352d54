#include "platform/RefusalNotice.h"

#include <windows.h>

namespace platform {
namespace {

// Without a message file registered for the source, Event Viewer shows the event's one
// string after a note that the description is missing; the reason is there all the same,
// and the program needs no installation step to write it.
const char kEventSource[] = "VORoziver";
constexpr DWORD kRefusalEventId = 1;

} // namespace

void TellRefusalToStart(const std::string& reason)
{
    const HANDLE log = ::RegisterEventSourceA(nullptr, kEventSource);
    if (log == nullptr)
        return; // nowhere to tell; the program ends as it would have
    const char* strings[] = {reason.c_str()};
    (void)::ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, kRefusalEventId, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(log);
}

} // namespace platform
