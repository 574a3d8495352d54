// The connection to the message service when memory runs out at any allocation of the
// in-process runtime, which only the Linux build can be made to play.
#include "platform/Com.h"
#include "platform/ComVariantArrays.h"
#include "platform/MessageService.h"
#include "platform/testing/ComAllocationFaults.h"
#include "platform/testing/RecordingMessageService.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> kTexts{"July 15, 2006 (Gear oil)"};
const std::vector<bool> kFlags{false};

class MessageServiceFaultTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        platform::FailComAllocationsAfter(-1);
        service.Withdraw();
        // Every reference the connection and the runtime took has been given back.
        EXPECT_EQ(service.state().liveObjects, 0);
    }

    platform::RecordingMessageService service;
};

// Runs out of memory at each allocation of a posting in turn: the posting either goes out
// whole, goes out with an empty VARIANT where its array could not be built, or is refused;
// nothing leaks (checked by the sanitizer) and the connection stays usable.
TEST_F(MessageServiceFaultTest, RunningOutOfMemoryAtAnyAllocationOfAPosting)
{
    ASSERT_TRUE(service.Register());
    platform::MessageServiceConnection connection;
    ASSERT_TRUE(connection.IsReady());
    bool completed = false;
    for (int allowed = 0; allowed < 40 && !completed; ++allowed) {
        const std::size_t postedBefore = service.posted().size();
        platform::FailComAllocationsAfter(allowed);
        const bool posted = connection.Post("NextMaintenance", kTexts, kFlags);
        platform::FailComAllocationsAfter(-1);
        SCOPED_TRACE(allowed);
        ASSERT_EQ(service.posted().size(), postedBefore + (posted ? 1 : 0));
        if (!posted) {
            EXPECT_EQ(connection.LastFailure().code, E_OUTOFMEMORY);
            continue;
        }
        const platform::PostedMessage& message = service.posted().back();
        EXPECT_EQ(message.messageKey, "NextMaintenance");
        EXPECT_EQ(message.senderName, "DUR");
        EXPECT_TRUE(message.textsType == VT_EMPTY || message.texts == kTexts);
        EXPECT_TRUE(message.flagsType == VT_EMPTY || message.flags == std::vector<std::int16_t>{0});
        completed = message.textsType != VT_EMPTY && message.flagsType != VT_EMPTY;
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(connection.Post("NextMaintenance", kTexts, kFlags));
}

TEST_F(MessageServiceFaultTest, RunningOutOfMemoryWhileConnecting)
{
    ASSERT_TRUE(service.Register());
    for (int allowed = 0; allowed < 2; ++allowed) {
        platform::FailComAllocationsAfter(allowed);
        platform::MessageServiceConnection connection;
        platform::FailComAllocationsAfter(-1);
        EXPECT_FALSE(connection.IsReady()) << allowed;
        EXPECT_EQ(connection.LastFailure().code, E_OUTOFMEMORY);
    }
    platform::FailComAllocationsAfter(2);
    platform::MessageServiceConnection connection;
    platform::FailComAllocationsAfter(-1);
    EXPECT_TRUE(connection.IsReady());
}

TEST(MessageConversionTest, ArrayThatCannotBeBuiltLeavesTheVariantEmpty)
{
    VARIANT texts;
    platform::FailComAllocationsAfter(0);
    EXPECT_FALSE(platform::StringsToVariant({"a"}, texts));
    platform::FailComAllocationsAfter(1); // the array, but not the copy of its element
    VARIANT more;
    EXPECT_FALSE(platform::StringsToVariant({"a"}, more));
    platform::FailComAllocationsAfter(-1);
    EXPECT_EQ(texts.vt, VT_EMPTY);
    EXPECT_EQ(more.vt, VT_EMPTY);
}

} // namespace
