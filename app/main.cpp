// Entry point of the service; the application object does the work. A refusal to start is
// told to the event log and ends with the status of its reason, as on Linux.
#include "app/VORoziverApp.h"
#include "platform/Env.h"
#include "platform/RefusalNotice.h"

namespace {

CVORoziverApp theApp;

} // namespace

int main()
{
    platform::Env::SetCurrent(platform::Env::Default());
    const int status = theApp.Run();
    if (theApp.Refusal() != StartRefusal::None) {
        platform::TellRefusalToStart(theApp.RefusalReason());
        return ExitStatusFor(theApp.Refusal());
    }
    return status == 0 && theApp.LastSaveFailed() ? kExitLastSaveFailed : status;
}
