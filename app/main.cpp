// Entry point of the service; the application object does the work.
#include "app/VORoziverApp.h"

namespace {

CVORoziverApp theApp;

} // namespace

int main() { return theApp.Run(); }
