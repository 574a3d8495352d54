#pragma once
// The message interface against a recording service registered under the service's ProgID
// in the system's component runtime. The clock stands at noon on 15 July 2006 in Berlin, in
// summer time.

#include "platform/Clock.h"
#include "platform/testing/ClockControl.h"
#include "platform/testing/RecordingMessageService.h"
#include "tests/support/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testsupport {

inline constexpr std::int64_t kBerlinSummerNoon = 1152957600; // 2006-07-15 12:00 local, 10:00 UTC

class MessageInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseBerlinTime()) << kNotBerlinTime;
        platform::FixTime(kBerlinSummerNoon);
    }
    void TearDown() override
    {
        service.Withdraw();
        platform::UseSystemTime();
        // Every reference the client and the runtime took has been given back.
        EXPECT_EQ(service.state().liveObjects, 0);
    }

    platform::RecordingMessageService service;
};

} // namespace testsupport
