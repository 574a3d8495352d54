#include "platform/testing/ScopedEnv.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

ScopedEnv::ScopedEnv(Env& env) : m_env(env), m_previous(Env::Current()) { Env::SetCurrent(env); }

ScopedEnv::~ScopedEnv()
{
    // Ending out of order would leave current a wrapper over an environment that is gone:
    // every later reading of the clock or a file would reach freed memory.
    if (&Env::Current() != &m_env) {
        std::fputs("ScopedEnv: an environment ends while another made after it is still current\n", stderr);
        std::abort();
    }
    Env::SetCurrent(m_previous);
}

} // namespace platform
