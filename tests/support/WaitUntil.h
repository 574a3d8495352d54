#pragma once
// Waiting for what another process or thread brings about, without fixed sleeps.

#include <chrono>
#include <thread>

namespace testsupport {

// Waits until condition holds, checking it every interval; false when limit passes first.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace testsupport
