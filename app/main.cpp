// Entry point of the service; the application object does the work.
#include "app/VORoziverApp.h"

namespace {

CVORoziverApp theApp;

} // namespace

int main()
{
    const int status = theApp.Run();
    return status == 0 && theApp.LastSaveFailed() ? kExitLastSaveFailed : status;
}
