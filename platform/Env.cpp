#include "platform/Env.h"

#include <atomic>

namespace platform {
namespace {

// Read from every thread that reads the clock or touches a file; null until the program or a
// test makes one current.
std::atomic<Env*> g_current{nullptr};

} // namespace

Env& Env::Current()
{
    Env* current = g_current.load();
    return current != nullptr ? *current : Default();
}

void Env::SetCurrent(Env& env) { g_current.store(&env); }

} // namespace platform
