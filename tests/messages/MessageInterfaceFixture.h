#pragma once
// The message interface against a recording service registered under the service's ProgID
// in the system's COM runtime: on Linux the in-process runtime's class table, on Windows the
// real runtime, with the service's class object registered for the test process. The clock
// stands at noon on 15 July 2006 in Berlin, in summer time.

#include "messages/RecordingMessageService.h"
#include "platform/Clock.h"
#include "platform/testing/ClockControl.h"
#include "support/LocalTime.h"
#if !defined(_WIN32)
#include "platform/ComRuntime.h"
#include "platform/testing/ComAllocationFaults.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport {

inline constexpr std::int64_t kBerlinSummerNoon = 1152957600; // 2006-07-15 12:00 local, 10:00 UTC

class MessageInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseBerlinTime()) << kNotBerlinTime;
#if defined(_WIN32)
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_comStarted = true;
#else
        platform::UnregisterAllComClasses();
#endif
        platform::FixTime(kBerlinSummerNoon);
    }
    void TearDown() override
    {
        IErrorInfo* leftover = nullptr;
        if (GetErrorInfo(0, &leftover) == S_OK)
            leftover->Release();
#if defined(_WIN32)
        // Ending COM on the thread revokes the service's class object, and with it the
        // runtime's reference to the service.
        if (m_comStarted)
            CoUninitialize();
#else
        platform::FailComAllocationsAfter(-1);
        platform::UnregisterAllComClasses();
#endif
        platform::UseSystemTime();
        // Every reference the client and the runtime took has been given back.
        EXPECT_EQ(service.state().liveObjects, 0);
    }

    RecordingMessageService service;

private:
    bool m_comStarted = false;
};

} // namespace testsupport
