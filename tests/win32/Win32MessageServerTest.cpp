// The message interface against a message service that is a separate in-process COM
// server, found the way the installation's service is found: ProgID, class registration,
// server DLL. The server reads the posted structure by the service's byte offsets.
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const std::string kClassId = "{F7DFE940-3B15-47C0-BCEB-85C37D6AB6B8}";

// The build names the server by its path on the build machine; seen from Wine, that
// machine's root is drive Z:.
std::string WindowsPath(std::string path)
{
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

bool SetText(const std::string& key, const std::string& name, const std::string& text)
{
    return platform::CreateStoreKey(key) &&
           platform::SetStoreValue(key, name, platform::kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

std::string LocalStamp(std::int64_t t)
{
    std::tm local{};
    if (!platform::ToLocalTime(t, local))
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

TEST(WindowsMessageServer, NextMaintenanceArrivesWithTheServicesLayout)
{
    testsupport::TempDir dir;
    const std::string log = dir.File("messages.log");
    ASSERT_TRUE(SetText("Software\\Classes\\Relay.OvcServiceFactory.1\\CLSID", "", kClassId));
    ASSERT_TRUE(SetText("Software\\Classes\\CLSID\\" + kClassId + "\\InprocServer32", "", WindowsPath(VZ_MESSAGE_SERVICE_DLL)));
    ASSERT_TRUE(SetText("Software\\Classes\\CLSID\\" + kClassId + "\\InprocServer32", "ThreadingModel", "Both"));
    ASSERT_TRUE(SetText("Software\\VORoziverTests\\MessageService", "Log", log));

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
