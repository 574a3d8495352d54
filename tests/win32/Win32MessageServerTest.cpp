// The message interface against a message service that is a separate in-process COM
// server, found the way the installation's service is found: ProgID, class registration,
// server DLL. The server reads the posted structure by the service's byte offsets.
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/SettingsStore.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/TempDir.h"
#include "tests/win32/WineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using win32test::LocalStamp;

TEST(WindowsMessageServer, NextMaintenanceArrivesWithTheServicesLayout)
{
    testsupport::TempDir dir;
    const std::string log = dir.File("messages.log");
    ASSERT_TRUE(win32test::RegisterTestMessageService(VZ_MESSAGE_SERVICE_DLL, log));

    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::int64_t now = 1152957600; // 15 July 2006, 10:00 UTC
    platform::FixTime(now);
    {
        CMSVinterface messages;
        ASSERT_TRUE(messages.IsReady()) << std::hex << messages.LastFailure().code;
        EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
        EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Bearing \"B\"", "August 26, 2006"));
    }
    platform::UseSystemTime();
    CoUninitialize();

    const std::string head = "time=" + LocalStamp(now) + " fields=0,1,0,0,0 sender=\"DUR\" module=\"DUR\" key=\"NextMaintenance\"";
    EXPECT_EQ(testsupport::ReadFile(log),
              head + " texts=8192|8:0:\"July 15, 2006 (Gear oil)\" flags=8192|11:0:0\n" +
              head + " texts=8192|8:0:\"August 26, 2006 (Bearing \"B\")\" flags=8192|11:0:0\n");
}

} // namespace
