// The message interface in what only the in-process COM runtime lets a test play: a machine
// where no service was ever registered (on Windows the tests share one registry, where the
// others register theirs), and memory running out at any allocation of the runtime.
#include "messages/CMSVinterface.h"

#include "messages/MessageInterfaceFixture.h"
#include "platform/ComRuntime.h"
#include "platform/testing/ComAllocationFaults.h"

#include <gtest/gtest.h>

namespace {

using testsupport::MessageInterfaceTest;

TEST_F(MessageInterfaceTest, MissingServiceAtStartMeansNoMessageForTheWholeRun)
{
    CMSVinterface messages; // nothing registered under the ProgID
    EXPECT_FALSE(messages.IsReady());
    EXPECT_EQ(messages.LastFailure().code, CO_E_CLASSSTRING);

    service.Register();
    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_TRUE(service.state().requestedInterfaces.empty()) << "no later attempt to connect";
    EXPECT_TRUE(service.posted().empty());
}

// Runs out of memory at each allocation of a posting in turn: the posting either goes out
// whole, goes out with an empty VARIANT where its array could not be built, or is refused;
// nothing leaks (checked by the sanitizer) and the object stays usable.
TEST_F(MessageInterfaceTest, RunningOutOfMemoryAtAnyAllocationOfAPosting)
{
    service.Register();
    CMSVinterface messages;
    ASSERT_TRUE(messages.IsReady());
    bool completed = false;
    for (int allowed = 0; allowed < 40 && !completed; ++allowed) {
        const std::size_t postedBefore = service.posted().size();
        platform::FailComAllocationsAfter(allowed);
        const bool posted = messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006");
        platform::FailComAllocationsAfter(-1);
        SCOPED_TRACE(allowed);
        ASSERT_EQ(service.posted().size(), postedBefore + (posted ? 1 : 0));
        if (!posted) {
            EXPECT_EQ(messages.LastFailure().code, E_OUTOFMEMORY);
            continue;
        }
        const platform::PostedMessage& message = service.posted().back();
        EXPECT_EQ(message.messageKey, "NextMaintenance");
        EXPECT_EQ(message.senderName, "DUR");
        EXPECT_TRUE(message.textsType == VT_EMPTY || message.texts == std::vector<std::string>{"July 15, 2006 (Gear oil)"});
        EXPECT_TRUE(message.flagsType == VT_EMPTY || message.flags == std::vector<VARIANT_BOOL>{0});
        completed = message.textsType != VT_EMPTY && message.flagsType != VT_EMPTY;
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
}

TEST_F(MessageInterfaceTest, RunningOutOfMemoryWhileConnecting)
{
    service.Register();
    for (int allowed = 0; allowed < 2; ++allowed) {
        platform::FailComAllocationsAfter(allowed);
        CMSVinterface messages;
        platform::FailComAllocationsAfter(-1);
        EXPECT_FALSE(messages.IsReady()) << allowed;
        EXPECT_EQ(messages.LastFailure().code, E_OUTOFMEMORY);
    }
    platform::FailComAllocationsAfter(2);
    CMSVinterface messages;
    platform::FailComAllocationsAfter(-1);
    EXPECT_TRUE(messages.IsReady());
}

TEST(MessageConversionTest, ArrayThatCannotBeBuiltLeavesTheVariantEmpty)
{
    VARIANT texts;
    platform::FailComAllocationsAfter(0);
    EXPECT_FALSE(CMSVinterface::StringsToVariant({"a"}, texts));
    platform::FailComAllocationsAfter(1); // the array, but not the copy of its element
    VARIANT more;
    EXPECT_FALSE(CMSVinterface::StringsToVariant({"a"}, more));
    platform::FailComAllocationsAfter(-1);
    EXPECT_EQ(texts.vt, VT_EMPTY);
    EXPECT_EQ(more.vt, VT_EMPTY);
}

} // namespace
