// The message interface against a recording message service: what it posts, and how it
// takes a service that refuses or is only partly there.
#include "messages/CMSVinterface.h"

#include "tests/messages/MessageInterfaceFixture.h"

#include <gtest/gtest.h>

namespace {

// FILETIME counts 100 ns intervals, so 10,000,000 of them per second.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
// Seconds between the FILETIME epoch and the Unix epoch. They are added to the Unix seconds before
// scaling to ticks.
constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL;
// The well-known IID of IUnknown.
constexpr char kUnknownInterface[] = "{00000000-0000-0000-C000-000000000046}";
// A failure code of the service's own (FACILITY_ITF): its message queue is full.
constexpr auto kQueueFull = static_cast<std::int32_t>(0x80040200);
using testsupport::kBerlinSummerNoon;
using testsupport::MessageInterfaceTest;

TEST_F(MessageInterfaceTest, PostsEveryFieldOfTheMessage)
{
    ASSERT_TRUE(service.Register());
    {
        // The inner scope destroys the client before the service's record is read.
        CMSVinterface messages;
        ASSERT_TRUE(messages.IsReady());
        EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil A1", "July 15, 2006"));
    }
    const auto& state = service.state();
    // The runtime asked the service for IUnknown once and for nothing else.
    EXPECT_EQ(state.requestedInterfaces, std::vector<std::string>{kUnknownInterface});
    EXPECT_EQ(state.runCalls, 1);
    ASSERT_EQ(state.createServiceCalls.size(), 1u);
    // Each createServiceCalls entry pairs the service name with the sender passed to it.
    EXPECT_EQ(state.createServiceCalls[0].first, "NVB_OvcLib.SyncMessage");
    EXPECT_EQ(state.createServiceCalls[0].second, "DUR");

    ASSERT_EQ(service.posted().size(), 1u);
    const platform::PostedMessage& message = service.posted()[0];
    // Local time: two hours ahead of the UTC reading in Berlin summer time.
    EXPECT_EQ(message.timeStamp, (kBerlinSummerNoon + 7200 + kFileTimeEpochOffset) * kTicksPerSecond);
    EXPECT_EQ(message.field1, 0);
    EXPECT_EQ(message.field2, 1);
    EXPECT_EQ(message.field3, 0);
    EXPECT_EQ(message.field4, 0);
    EXPECT_EQ(message.senderName, "DUR");
    EXPECT_EQ(message.senderModule, "DUR");
    EXPECT_EQ(message.field5, 0);
    EXPECT_EQ(message.messageKey, "NextMaintenance");
    // 0x2008 is VT_ARRAY | VT_BSTR, with a single element at lower bound 0.
    EXPECT_EQ(message.textsType, 0x2008);
    EXPECT_EQ(message.textsLowerBound, 0);
    EXPECT_EQ(message.texts, std::vector<std::string>{"July 15, 2006 (Gear oil A1)"});
    // 0x200B is VT_ARRAY | VT_BOOL, and its one element is 0, VARIANT_FALSE.
    EXPECT_EQ(message.flagsType, 0x200B);
    EXPECT_EQ(message.flagsLowerBound, 0);
    EXPECT_EQ(message.flags, std::vector<std::int16_t>{0});
}

struct ParameterTextCase {
    const char* name;
    const char* detail;
    const char* text;
    const char* expected;
};

// Takes in the fixture, so each parameter case gets the registered service and the fixed clock.
class ParameterTextTest : public MessageInterfaceTest, public ::testing::WithParamInterface<ParameterTextCase> {};

TEST_P(ParameterTextTest, TextIsFollowedByTheDetailInParentheses)
{
    ASSERT_TRUE(service.Register());
    CMSVinterface messages;
    // The detail is passed before the text, yet the posted string puts the text first and the
    // detail in parentheses after it.
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", GetParam().detail, GetParam().text));
    ASSERT_EQ(service.posted().size(), 1u);
    EXPECT_EQ(service.posted()[0].texts, std::vector<std::string>{GetParam().expected});
}

// Nothing is trimmed or skipped: an empty detail still gives "()", and an empty text leaves the
// leading space. The last case's bytes must come back byte for byte.
INSTANTIATE_TEST_SUITE_P(Texts, ParameterTextTest,
                         ::testing::Values(ParameterTextCase{"Plain", "Gear oil", "March 07, 2006", "March 07, 2006 (Gear oil)"},
                                           ParameterTextCase{"EmptyDetail", "", "March 07, 2006", "March 07, 2006 ()"},
                                           ParameterTextCase{"EmptyText", "Getriebeöl Achse 3", "", " (Getriebeöl Achse 3)"},
                                           ParameterTextCase{"OutsideTheBasicPlane", "Zahnriemen \xF0\x9F\x94\xA7", "x",
                                                             "x (Zahnriemen \xF0\x9F\x94\xA7)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageInterfaceTest, RefusedMessageDoesNotAffectTheNext)
{
    ASSERT_TRUE(service.Register());
    // Only the next post is refused, with this failure code and description.
    service.RefuseNextPost(kQueueFull, "message queue full");
    CMSVinterface messages;

    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "first", "July 15, 2006"));
    EXPECT_EQ(messages.LastFailure().code, kQueueFull);
    // LastFailure carries the service's own description along with its code.
    EXPECT_EQ(messages.LastFailure().description, "message queue full");

    // A refused post leaves the connection ready for the next one.
    EXPECT_TRUE(messages.IsReady());
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "second", "July 15, 2006"));
    ASSERT_EQ(service.posted().size(), 1u);
    EXPECT_EQ(service.posted()[0].texts, std::vector<std::string>{"July 15, 2006 (second)"});
    // The refused post did reach the service, which counted it without recording it.
    EXPECT_EQ(service.state().refusedPosts, 1);
}

TEST_F(MessageInterfaceTest, ServiceOnlyPartlyThereLeavesEveryPostingRefused)
{
    // The service registers but does not offer the sync-message interface, so construction cannot
    // make the client ready.
    service.state().offersSyncMessageInterface = false;
    ASSERT_TRUE(service.Register());
    {
        CMSVinterface messages;
        EXPECT_FALSE(messages.IsReady());
        EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
        EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    }
    // Later posts make no new attempt to connect.
    EXPECT_EQ(service.state().createServiceCalls.size(), 1u) << "connected once, at construction";
    EXPECT_TRUE(service.posted().empty());
}

} // namespace
