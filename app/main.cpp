// Entry point of the service; the application object does the work.
#include "app/VORoziverApp.h"
#include "platform/Env.h"

namespace {

CVORoziverApp theApp;

} // namespace

int main()
{
    platform::Env::SetCurrent(platform::Env::Default());
    const int status = theApp.Run();
    return status == 0 && theApp.LastSaveFailed() ? kExitLastSaveFailed : status;
}
