#pragma once
// The service under a sped-up clock: the variables that have libfaketime loaded into it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A sped-up clock for the service: FAKETIME as libfaketime reads it, for example
// "@2026-06-01 08:00:00 x50000". Only wall-clock time is faked: the monotonic clock stays
// real, so the controller client's 1 s reply wait stays 1 s. Relative timer periods and
// poll time-outs are divided by the speed, so a loop delay of L ms ticks every L/speed ms.
struct FakeClock {
    std::string faketime;
};

inline std::string FakeTimeLibrary()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                             "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketimeMT.so.1", "/usr/lib/faketime/libfaketime.so.1"})
        if (std::filesystem::exists(path))
            return path;
    return "";
}

// The variables that run a program under clock, after the ones it has.
inline void AddFakeClock(std::vector<std::string>& environment, const FakeClock& clock)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer runtime must otherwise come first among the loaded libraries.
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
    environment.push_back("LD_PRELOAD=" + FakeTimeLibrary());
    environment.push_back("FAKETIME=" + clock.faketime);
    environment.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    environment.push_back("FAKETIME_NO_CACHE=1");
    environment.push_back("TZ=UTC");
}

} // namespace testsupport
