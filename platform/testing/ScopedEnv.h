#pragma once
// For tests only: the one way a test puts an environment of its own in place of the current
// one. Scopes nest: the last one made is the first to end, so that every wrapper forwards to
// an environment that is still there.

#include "platform/Env.h"

namespace platform {

class ScopedEnv {
public:
    // Makes env current until the object ends; the one current before comes back then.
    explicit ScopedEnv(Env& env);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    Env& m_env;
    Env& m_previous;
};

} // namespace platform
