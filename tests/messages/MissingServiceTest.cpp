// A machine where no message service was ever registered: only the Linux runtime can play
// it, as on Windows the tests share one registry, where the others register theirs.
#include "messages/CMSVinterface.h"

#include "tests/messages/MessageInterfaceFixture.h"

#include <gtest/gtest.h>

namespace {

using testsupport::MessageInterfaceTest;

// The runtime's answer to a ProgID that names no class.
constexpr auto kUnknownProgId = static_cast<std::int32_t>(0x800401F3);

TEST_F(MessageInterfaceTest, MissingServiceAtStartMeansNoMessageForTheWholeRun)
{
    CMSVinterface messages; // nothing registered under the ProgID
    EXPECT_FALSE(messages.IsReady());
    EXPECT_EQ(messages.LastFailure().code, kUnknownProgId);

    ASSERT_TRUE(service.Register());
    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_TRUE(service.state().requestedInterfaces.empty()) << "no later attempt to connect";
    EXPECT_TRUE(service.posted().empty());
}

} // namespace
