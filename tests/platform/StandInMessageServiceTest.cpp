// The stand-in that the program registers where no controller installation provides the
// message service: one log line per message, written as the message was posted.
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/ComRuntime.h"
#include "platform/MessageService.h"
#include "platform/MessageServiceRuntime.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The one parameter text the system posts: the due date, then the item's name.
bool Post(platform::MessageServiceConnection& connection, const std::string& item)
{
    return connection.Post("NextMaintenance", {"July 15, 2006 (" + item + ")"}, {false});
}

constexpr std::int64_t kDueTime = 1152950400; // 2006-07-15 10:00 in Berlin

class StandInServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        ::setenv("VOROZIVER_MESSAGE_LOG", logPath.c_str(), 1);
        platform::FixTime(kDueTime);
        platform::UnregisterAllComClasses();
        ASSERT_TRUE(platform::StartMessageServiceRuntime());
    }
    void TearDown() override
    {
        ::unsetenv("VOROZIVER_MESSAGE_LOG");
        platform::UnregisterAllComClasses();
        platform::UseSystemTime();
    }

    testsupport::TempDir dir;
    std::string logPath = dir.File("messages.log");
};

TEST_F(StandInServiceTest, AppendsOneLinePerMessageToTheLogFile)
{
    platform::MessageServiceConnection connection;
    ASSERT_TRUE(connection.IsReady());
    EXPECT_TRUE(Post(connection, "Gear oil"));
    platform::AdvanceTime(61);
    // A name from the parameter file may hold quotes and line breaks; the line stays one line.
    EXPECT_TRUE(Post(connection, "Axis \"3\"\nbelt\\"));

    EXPECT_EQ(testsupport::ReadFile(logPath),
              "time=2006-07-15T10:00:00 key=\"NextMaintenance\" text=\"July 15, 2006 (Gear oil)\"\n"
              "time=2006-07-15T10:01:01 key=\"NextMaintenance\" text=\"July 15, 2006 (Axis \\\"3\\\"\\x0Abelt\\\\)\"\n");
}

TEST_F(StandInServiceTest, LogFileThatCannotBeWrittenRefusesTheMessage)
{
    ::setenv("VOROZIVER_MESSAGE_LOG", dir.Path().c_str(), 1); // a directory
    platform::MessageServiceConnection connection;
    EXPECT_FALSE(Post(connection, "Gear oil"));
    EXPECT_EQ(connection.LastFailure().code, E_FAIL);
    EXPECT_EQ(connection.LastFailure().description, "the message log file cannot be appended to");

    ::setenv("VOROZIVER_MESSAGE_LOG", logPath.c_str(), 1);
    EXPECT_TRUE(Post(connection, "Gear oil"));
    EXPECT_NE(testsupport::ReadFile(logPath).find("(Gear oil)"), std::string::npos);
}

TEST_F(StandInServiceTest, WithoutTheVariableNothingIsWritten)
{
    ::unsetenv("VOROZIVER_MESSAGE_LOG");
    platform::MessageServiceConnection connection;
    EXPECT_TRUE(Post(connection, "Gear oil"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
