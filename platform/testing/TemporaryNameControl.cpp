#include "platform/testing/TemporaryNameControl.h"

#include "platform/testing/TemporaryNameOverride.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<std::uint64_t> g_next{0};

std::uint64_t CountUp() { return g_next++; }

} // namespace

void DrawTemporaryNamesFrom(std::uint64_t first)
{
    g_next = first;
    testing::InstallNameDraw(&CountUp);
}

void DrawTemporaryNamesAtRandom() { testing::InstallNameDraw(nullptr); }

} // namespace platform
