// The message interface against a recording message service: what it posts, and how it
// takes a service that refuses or is only partly there.
#include "messages/CMSVinterface.h"
#include "messages/CTkMessage.h"

#include "messages/MessageInterfaceFixture.h"
#include "platform/ComMessageService.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL;
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
using ServiceState = testsupport::RecordingMessageService::State;
using testsupport::kBerlinSummerNoon;
using testsupport::MessageInterfaceTest;

TEST_F(MessageInterfaceTest, PostsEveryFieldOfTheMessage)
{
    ASSERT_EQ(service.Register(), S_OK);
    {
        CMSVinterface messages;
        ASSERT_TRUE(messages.IsReady());
        EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil A1", "July 15, 2006"));
    }
    const auto& state = service.state();
    ASSERT_EQ(state.requestedInterfaces.size(), 1u);
    EXPECT_TRUE(state.requestedInterfaces[0] == IID_IUnknown);
    EXPECT_EQ(state.runCalls, 1);
    ASSERT_EQ(state.createServiceCalls.size(), 1u);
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
    EXPECT_EQ(message.textsType, 0x2008);
    EXPECT_EQ(message.textsLowerBound, 0);
    EXPECT_EQ(message.texts, std::vector<std::string>{"July 15, 2006 (Gear oil A1)"});
    EXPECT_EQ(message.flagsType, 0x200B);
    EXPECT_EQ(message.flagsLowerBound, 0);
    EXPECT_EQ(message.flags, std::vector<VARIANT_BOOL>{0});
}

struct ParameterTextCase {
    const char* name;
    const char* detail;
    const char* text;
    const char* expected;
};

class ParameterTextTest : public MessageInterfaceTest, public ::testing::WithParamInterface<ParameterTextCase> {};

TEST_P(ParameterTextTest, TextIsFollowedByTheDetailInParentheses)
{
    service.Register();
    CMSVinterface messages;
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", GetParam().detail, GetParam().text));
    ASSERT_EQ(service.posted().size(), 1u);
    EXPECT_EQ(service.posted()[0].texts, std::vector<std::string>{GetParam().expected});
}

INSTANTIATE_TEST_SUITE_P(Texts, ParameterTextTest,
                         ::testing::Values(ParameterTextCase{"Plain", "Gear oil", "March 07, 2006", "March 07, 2006 (Gear oil)"},
                                           ParameterTextCase{"EmptyDetail", "", "March 07, 2006", "March 07, 2006 ()"},
                                           ParameterTextCase{"EmptyText", "Getriebeöl Achse 3", "", " (Getriebeöl Achse 3)"},
                                           ParameterTextCase{"OutsideTheBasicPlane", "Zahnriemen \xF0\x9F\x94\xA7", "x",
                                                             "x (Zahnriemen \xF0\x9F\x94\xA7)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageInterfaceTest, RefusedMessageDoesNotAffectTheNext)
{
    service.Register();
    service.RefuseNextPost(static_cast<HRESULT>(0x80040200), "message queue full");
    CMSVinterface messages;

    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "first", "July 15, 2006"));
    EXPECT_EQ(messages.LastFailure().code, static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(messages.LastFailure().description, "message queue full");
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "the client takes the error information";

    EXPECT_TRUE(messages.IsReady());
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "second", "July 15, 2006"));
    ASSERT_EQ(service.posted().size(), 1u);
    EXPECT_EQ(service.posted()[0].texts, std::vector<std::string>{"July 15, 2006 (second)"});
    EXPECT_EQ(service.state().refusedPosts, 1);
}

struct ConnectionFailureCase {
    const char* name;
    void (*breakService)(ServiceState&);
    HRESULT expectedFailure;
    std::size_t expectedCreateServiceCalls;
};

class ConnectionFailureTest : public MessageInterfaceTest, public ::testing::WithParamInterface<ConnectionFailureCase> {};

TEST_P(ConnectionFailureTest, LeavesTheInterfaceNotReadyAndBalanced)
{
    GetParam().breakService(service.state());
    service.Register();
    {
        CMSVinterface messages;
        EXPECT_FALSE(messages.IsReady());
        EXPECT_EQ(messages.LastFailure().code, GetParam().expectedFailure);
        EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    }
    EXPECT_EQ(service.state().createServiceCalls.size(), GetParam().expectedCreateServiceCalls);
    EXPECT_TRUE(service.posted().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Service, ConnectionFailureTest,
    ::testing::Values(
        ConnectionFailureCase{"ClassNotStartable", [](ServiceState& s) { s.createInstanceResult = REGDB_E_CLASSNOTREG; },
                              REGDB_E_CLASSNOTREG, 0},
        ConnectionFailureCase{"ServerDoesNotRun", [](ServiceState& s) { s.runResult = E_FAIL; }, E_FAIL, 0},
        ConnectionFailureCase{"NoFactoryInterface", [](ServiceState& s) { s.offersFactoryInterface = false; }, E_NOINTERFACE, 0},
        ConnectionFailureCase{"FactoryRefuses", [](ServiceState& s) { s.createServiceRefusal = {kAccessDenied, "no licence"}; },
                              kAccessDenied, 1},
        ConnectionFailureCase{"NoSyncMessageInterface", [](ServiceState& s) { s.offersSyncMessageInterface = false; },
                              E_NOINTERFACE, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageInterfaceTest, FactoryRefusalCarriesItsErrorInformation)
{
    service.state().createServiceRefusal = {E_FAIL, "no licence for client DUR"};
    service.Register();
    CMSVinterface messages;
    EXPECT_EQ(messages.LastFailure().code, E_FAIL);
    EXPECT_EQ(messages.LastFailure().description, "no licence for client DUR");
}

TEST(MessageConversionTest, ArraysAreOneDimensionalFromZero)
{
    VARIANT texts;
    ASSERT_TRUE(CMSVinterface::StringsToVariant({"a", "", "Ölwechsel"}, texts));
    VARIANT flags;
    ASSERT_TRUE(CMSVinterface::FlagsToVariant({true, false, true}, flags));

    NVB_OvcLib::TKMessage message{};
    message.parameterTexts = texts;
    message.parameterFlags = flags;
    const platform::PostedMessage decoded = platform::DecodeTkMessage(message);
    EXPECT_EQ(decoded.textsType, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(decoded.texts, (std::vector<std::string>{"a", "", "Ölwechsel"}));
    EXPECT_EQ(decoded.flagsType, VT_ARRAY | VT_BOOL);
    EXPECT_EQ(decoded.flags, (std::vector<VARIANT_BOOL>{VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}));
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(texts.parray, 1, &upper), S_OK);
    EXPECT_EQ(upper, 2);

    EXPECT_EQ(VariantClear(&texts), S_OK);
    EXPECT_EQ(VariantClear(&flags), S_OK);
    EXPECT_EQ(texts.vt, VT_EMPTY);
}

TEST(MessageObjectTest, ReleaseRefCountsDownAndAcceptsNoObject)
{
    EXPECT_EQ(CTkMessage::ReleaseRef(nullptr), 0);
    auto* message = new CTkMessage;
    EXPECT_EQ(message->messageKey, nullptr);
    EXPECT_EQ(message->parameterTexts.vt, VT_EMPTY);
    message->messageKey = platform::AnsiToBstr("NextMaintenance");
    CMSVinterface::StringsToVariant({"freed with the message"}, message->parameterTexts);
    EXPECT_EQ(CTkMessage::ReleaseRef(message), 0); // frees its strings and arrays (sanitizer)
}

} // namespace
