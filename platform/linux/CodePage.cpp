#include "platform/CodePage.h"
#include "platform/testing/CodePageOverride.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<const testing::ReplacementCodePage*> g_replacement{nullptr};

} // namespace

namespace testing {

void InstallCodePage(const ReplacementCodePage* codePage)
{
    g_replacement.store(codePage);
}

} // namespace testing

// Text is single-byte for scanning here: UTF-8 never hides a markup byte inside a character.
const std::uint8_t* LeadByteTable()
{
    const testing::ReplacementCodePage* replacement = g_replacement.load();
    return replacement != nullptr ? replacement->leadBytes : nullptr;
}

} // namespace platform
