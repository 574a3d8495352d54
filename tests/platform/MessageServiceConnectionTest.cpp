// The connection to the message service in terms of its runtime: the order of the
// connection sequence and where it stops, the error information it takes, the parameter
// arrays and the message object that carries them.
#include "platform/CTkMessage.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/ComMessageService.h"
#include "platform/ComVariantArrays.h"
#include "platform/MessageService.h"
#include "platform/testing/ClockControl.h"
#include "platform/testing/RecordingMessageService.h"

#include <gtest/gtest.h>

namespace {

// The factory refusal case sets this code and expects it back unchanged as the connection's
// failure code.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
using ServiceState = platform::RecordingMessageService::State;

// SetUp fixes the clock so that a time stamp taken during the test equals LocalFileTimeNow.
// TearDown withdraws the recording service and restores system time, then requires that no object
// the service counts is still alive.
class MessageServiceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { platform::FixTime(1152957600); }
    void TearDown() override
    {
        service.Withdraw();
        platform::UseSystemTime();
        // Every reference the connection and the runtime took has been given back.
        EXPECT_EQ(service.state().liveObjects, 0);
    }

    platform::RecordingMessageService service;
};

TEST_F(MessageServiceConnectionTest, PostsEachParameterTextWithItsFlagAtLocalTime)
{
    // The service is registered before the connection is made, because the connection runs its
    // sequence on construction and IsReady reports the result at once.
    ASSERT_TRUE(service.Register());
    {
        // The inner block ends the connection before the recorded message is examined.
        platform::MessageServiceConnection connection;
        ASSERT_TRUE(connection.IsReady());
        // Texts and flags pair by index: one goes with true, two with false.
        EXPECT_TRUE(connection.Post("Key", {"one", "two"}, {true, false}));
    }
    ASSERT_EQ(service.posted().size(), 1u);
    const platform::PostedMessage& message = service.posted()[0];
    EXPECT_EQ(message.timeStamp, platform::LocalFileTimeNow());
    EXPECT_EQ(message.messageKey, "Key");
    EXPECT_EQ(message.texts, (std::vector<std::string>{"one", "two"}));
    // Flags arrive as VARIANT_BOOL values, VARIANT_TRUE for true and VARIANT_FALSE for false.
    EXPECT_EQ(message.flags, (std::vector<std::int16_t>{VARIANT_TRUE, VARIANT_FALSE}));
}

TEST_F(MessageServiceConnectionTest, RefusalTakesTheErrorInformationOffTheThread)
{
    ASSERT_TRUE(service.Register());
    // Only the next post is refused, with this code and description left as the thread's error
    // information.
    service.RefuseNextPost(static_cast<HRESULT>(0x80040200), "message queue full");
    platform::MessageServiceConnection connection;
    EXPECT_FALSE(connection.Post("NextMaintenance", {"first"}, {false}));
    EXPECT_EQ(connection.LastFailure().description, "message queue full");
    IErrorInfo* info = nullptr;
    // S_FALSE means no error object is left on the thread. The connection has collected it into
    // LastFailure, so a later call on this thread cannot pick up the stale description.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "the connection takes the error information";
}

// Each case breaks one step of the connection sequence in the recorded state, and
// expectedCreateServiceCalls shows whether the sequence reached the factory's create call before
// it stopped.
struct ConnectionFailureCase {
    const char* name;
    void (*breakService)(ServiceState&);
    HRESULT expectedFailure;
    std::size_t expectedCreateServiceCalls;
};

class ConnectionFailureTest : public MessageServiceConnectionTest,
                              public ::testing::WithParamInterface<ConnectionFailureCase> {};

TEST_P(ConnectionFailureTest, LeavesTheConnectionNotReadyAndBalanced)
{
    // The state is broken before registering, so the connection meets it from its first step.
    GetParam().breakService(service.state());
    ASSERT_TRUE(service.Register());
    {
        platform::MessageServiceConnection connection;
        EXPECT_FALSE(connection.IsReady());
        EXPECT_EQ(connection.LastFailure().code, GetParam().expectedFailure);
        EXPECT_FALSE(connection.Post("NextMaintenance", {"July 15, 2006 (Gear oil)"}, {false}));
    }
    // The counts fix the order of the sequence. Starting the class, running the server and getting
    // the factory interface all come before the create call, giving 0 calls. A factory refusal or
    // a missing sync message interface gives 1 call.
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

TEST_F(MessageServiceConnectionTest, FactoryRefusalCarriesItsErrorInformation)
{
    // A refusal carries a description as well as a code, and both reach LastFailure.
    service.state().createServiceRefusal = {E_FAIL, "no licence for client DUR"};
    ASSERT_TRUE(service.Register());
    platform::MessageServiceConnection connection;
    EXPECT_EQ(connection.LastFailure().code, E_FAIL);
    EXPECT_EQ(connection.LastFailure().description, "no licence for client DUR");
}

TEST(MessageConversionTest, ArraysAreOneDimensionalFromZero)
{
    VARIANT texts;
    ASSERT_TRUE(platform::StringsToVariant({"a", "", "Ölwechsel"}, texts));
    VARIANT flags;
    ASSERT_TRUE(platform::FlagsToVariant({true, false, true}, flags));

    NVB_OvcLib::TKMessage message{};
    message.parameterTexts = texts;
    message.parameterFlags = flags;
    const platform::PostedMessage decoded = platform::DecodeTkMessage(message);
    EXPECT_EQ(decoded.textsType, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(decoded.texts, (std::vector<std::string>{"a", "", "Ölwechsel"}));
    EXPECT_EQ(decoded.flagsType, VT_ARRAY | VT_BOOL);
    EXPECT_EQ(decoded.flags, (std::vector<std::int16_t>{VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE}));
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(texts.parray, 1, &upper), S_OK);
    // An upper bound of 2 for three elements in dimension 1 shows the array starts at index 0. The
    // empty text stays an element and the non-ASCII text survives the round trip.
    EXPECT_EQ(upper, 2);

    EXPECT_EQ(VariantClear(&texts), S_OK);
    EXPECT_EQ(VariantClear(&flags), S_OK);
    EXPECT_EQ(texts.vt, VT_EMPTY);
}

TEST(MessageObjectTest, ReleaseRefCountsDownAndAcceptsNoObject)
{
    using platform::CTkMessage;
    // ReleaseRef accepts a null pointer and reports zero references.
    EXPECT_EQ(CTkMessage::ReleaseRef(nullptr), 0);
    // A new message starts with no key and an empty parameter VARIANT, and zero from ReleaseRef
    // below means its one reference was the last.
    auto* message = new CTkMessage;
    EXPECT_EQ(message->messageKey, nullptr);
    EXPECT_EQ(message->parameterTexts.vt, VT_EMPTY);
    message->messageKey = platform::AnsiToBstr("NextMaintenance");
    platform::StringsToVariant({"freed with the message"}, message->parameterTexts);
    EXPECT_EQ(CTkMessage::ReleaseRef(message), 0); // frees its strings and arrays (sanitizer)
}

} // namespace
