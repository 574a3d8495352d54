#include "platform/ProgramEnd.h"

#include <csignal>

namespace platform {

bool EndOfProgramWaiting()
{
    // The end signals are blocked while the message loop reads them, so one that has come
    // stays pending until the loop takes it.
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    return ::sigismember(&pending, SIGTERM) == 1 || ::sigismember(&pending, SIGINT) == 1
           || ::sigismember(&pending, SIGHUP) == 1;
}

} // namespace platform
