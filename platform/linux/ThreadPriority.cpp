#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {
namespace {

bool SetCurrentThreadPolicy(int policy)
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    return ::pthread_setschedparam(::pthread_self(), policy, &parameters) == 0;
}

} // namespace

bool SetCurrentThreadIdlePriority() { return SetCurrentThreadPolicy(SCHED_IDLE); }

// A thread inherits the policy of the thread that starts it, so one started by the idle
// main thread would be idle too. Leaving the idle policy takes the right to raise priority,
// which the service has as a system service.
bool SetCurrentThreadNormalPriority() { return SetCurrentThreadPolicy(SCHED_OTHER); }

} // namespace platform
