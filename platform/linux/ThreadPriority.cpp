#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

bool SetCurrentThreadIdlePriority()
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    return ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &parameters) == 0;
}

} // namespace platform
