// The message interface against the system's COM runtime: a recording service registered
// under the service's ProgID receives "NextMaintenance" with every field as the service
// reads it.
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/ComMessageService.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/testing/ClockControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace {

// Shared through shared_ptr by every fake COM object, so the test can still read it after those
// objects are released.
struct Recorded {
    std::vector<platform::PostedMessage> messages;
    std::vector<std::string> serviceTypes;
};

// The service object the factory hands out: each Post decodes the TKMessage into a PostedMessage,
// appends it, and answers 0 in result.
class SyncMessage final : public platform::ComObject<NVB_OvcLib::ISyncMessage> {
public:
    explicit SyncMessage(std::shared_ptr<Recorded> recorded) : m_recorded(std::move(recorded)) {}
    HRESULT STDMETHODCALLTYPE Post(NVB_OvcLib::TKMessage* message, LONG* result) override
    {
        // A null message or result gives E_POINTER and records nothing.
        if (!message || !result)
            return E_POINTER;
        m_recorded->messages.push_back(platform::DecodeTkMessage(*message));
        *result = 0;
        return S_OK;
    }

private:
    // Any interface id other than ISyncMessage gives null.
    void* FindInterface(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_ISyncMessage ? static_cast<NVB_OvcLib::ISyncMessage*>(this) : nullptr;
    }
    std::shared_ptr<Recorded> m_recorded;
};

// Records the requested service type as ANSI text and creates a SyncMessage that appends to the
// same record. The second BSTR is not looked at.
class ServiceFactory final : public platform::ComObject<NVB_OvcLib::IOvcServiceFactory> {
public:
    explicit ServiceFactory(std::shared_ptr<Recorded> recorded) : m_recorded(std::move(recorded)) {}
    HRESULT STDMETHODCALLTYPE CreateService(BSTR serviceType, BSTR, IUnknown** service) override
    {
        if (!service)
            return E_POINTER;
        m_recorded->serviceTypes.push_back(platform::BstrToAnsi(serviceType));
        *service = static_cast<NVB_OvcLib::ISyncMessage*>(new (std::nothrow) SyncMessage(m_recorded));
        // With nothrow, a failed allocation gives null, and a cast null stays null, so that case
        // gives E_OUTOFMEMORY.
        return *service ? S_OK : E_OUTOFMEMORY;
    }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == NVB_OvcLib::IID_IOvcServiceFactory ? static_cast<NVB_OvcLib::IOvcServiceFactory*>(this) : nullptr;
    }
    std::shared_ptr<Recorded> m_recorded;
};

// The factory the test registers as the message service: each instance is a fresh ServiceFactory,
// returned as whatever riid asks for through QueryInterface.
class ClassFactory final : public platform::ComObject<IClassFactory> {
public:
    explicit ClassFactory(std::shared_ptr<Recorded> recorded) : m_recorded(std::move(recorded)) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is refused, after object has already been set to null.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const auto created = platform::ComPtr<NVB_OvcLib::IOvcServiceFactory>::Adopt(new (std::nothrow) ServiceFactory(m_recorded));
        return created ? created->QueryInterface(riid, object) : E_OUTOFMEMORY;
    }
    // Accepted without any effect.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    void* FindInterface(REFIID riid) override
    {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
    std::shared_ptr<Recorded> m_recorded;
};

// COM is initialised around each test. TearDown also restores the system clock, and it runs even
// when a test body stops at a failed ASSERT after FixTime.
class WindowsMessageService : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override
    {
        platform::UseSystemTime();
        CoUninitialize();
    }
};

TEST_F(WindowsMessageService, NextMaintenanceReachesTheServiceWithEveryField)
{
    const auto recorded = std::make_shared<Recorded>();
    const auto factory = platform::ComPtr<IClassFactory>::Adopt(new ClassFactory(recorded));
    ASSERT_EQ(platform::RegisterMessageService(factory.Get()), S_OK);
    platform::FixTime(1152957600); // 15 July 2006, 10:00 UTC
    {
        // The inner scope ends the interface before any record is checked.
        CMSVinterface messages;
        ASSERT_TRUE(messages.IsReady()) << std::hex << messages.LastFailure().code;
        EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    }
    // Exactly one service must be created, and it must be of this type.
    ASSERT_EQ(recorded->serviceTypes, std::vector<std::string>{"NVB_OvcLib.SyncMessage"});
    ASSERT_EQ(recorded->messages.size(), 1u);
    const platform::PostedMessage& posted = recorded->messages[0];
    // Compared with the local file time of the same fixed clock, so the check holds in any time
    // zone.
    EXPECT_EQ(posted.timeStamp, platform::LocalFileTimeNow());
    EXPECT_EQ(posted.field1, 0);
    EXPECT_EQ(posted.field2, 1);
    EXPECT_EQ(posted.field3, 0);
    EXPECT_EQ(posted.field4, 0);
    EXPECT_EQ(posted.field5, 0);
    EXPECT_EQ(posted.messageKey, "NextMaintenance");
    EXPECT_EQ(posted.textsType, VT_ARRAY | VT_BSTR);
    EXPECT_EQ(posted.textsLowerBound, 0);
    // The single text joins the two arguments as "date (text)".
    EXPECT_EQ(posted.texts, std::vector<std::string>{"July 15, 2006 (Gear oil)"});
    EXPECT_EQ(posted.flagsType, VT_ARRAY | VT_BOOL);
    EXPECT_EQ(posted.flagsLowerBound, 0);
    // One flag, false.
    EXPECT_EQ(posted.flags, std::vector<std::int16_t>{VARIANT_FALSE});
}

} // namespace
