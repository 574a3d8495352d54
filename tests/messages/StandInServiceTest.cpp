/*
 * Tests of the platform's built-in message service, which writes each posted message to the log
 * file named by VOROZIVER_MESSAGE_LOG. SetUp pins the time zone, the log path and the clock, then
 * clears every COM registration and registers only that service; TearDown undoes these. Each test
 * then builds a CMSVinterface and checks the log's bytes or the failure reported.
 */
#include "messages/CMSVinterface.h"
#include "platform/Clock.h"
#include "platform/ComMessageService.h"
#include "platform/ComRuntime.h"
#include "platform/testing/ClockControl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

constexpr std::int64_t kDueTime = 1152950400; // 2006-07-15 10:00 in Berlin

class StandInServiceTest : public ::testing::Test {
protected:
    // TZ is set and tzset called before anything formats a time, so the log shows Berlin local
    // time.
    void SetUp() override
    {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        ::setenv("VOROZIVER_MESSAGE_LOG", logPath.c_str(), 1);
        platform::FixTime(kDueTime);
        // Cleared first so the built-in service is the only class registered.
        platform::UnregisterAllComClasses();
        platform::RegisterStandInMessageService();
    }
    void TearDown() override
    {
        ::unsetenv("VOROZIVER_MESSAGE_LOG");
        platform::UnregisterAllComClasses();
        platform::UseSystemTime();
    }

    testsupport::TempDir dir;
    // Declared after dir, so dir exists by the time this initializer asks it for a path.
    std::string logPath = dir.File("messages.log");
};

TEST_F(StandInServiceTest, AppendsOneLinePerMessageToTheLogFile)
{
    CMSVinterface messages;
    ASSERT_TRUE(messages.IsReady());
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    // The second message is logged at 10:01:01, 61 seconds after the first.
    platform::AdvanceTime(61);
    // A name from the parameter file may hold quotes and line breaks; the line stays one line.
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Axis \"3\"\nbelt\\", "July 15, 2006"));

    // In the second text the quote becomes \", the line break \x0A and the backslash \\, which
    // keeps the entry on one line.
    EXPECT_EQ(testsupport::ReadFile(logPath),
              "time=2006-07-15T10:00:00 key=\"NextMaintenance\" text=\"July 15, 2006 (Gear oil)\"\n"
              "time=2006-07-15T10:01:01 key=\"NextMaintenance\" text=\"July 15, 2006 (Axis \\\"3\\\"\\x0Abelt\\\\)\"\n");
}

TEST_F(StandInServiceTest, LogFileThatCannotBeWrittenRefusesTheMessage)
{
    ::setenv("VOROZIVER_MESSAGE_LOG", dir.Path().c_str(), 1); // a directory
    // Constructed while the variable names a directory, so the failure shows up at post time.
    CMSVinterface messages;
    EXPECT_FALSE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_EQ(messages.LastFailure().code, E_FAIL);
    EXPECT_EQ(messages.LastFailure().description, "the message log file cannot be appended to");

    ::setenv("VOROZIVER_MESSAGE_LOG", logPath.c_str(), 1);
    // Succeeds once the variable is reset on the same object, so the path is looked up per post.
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    EXPECT_NE(testsupport::ReadFile(logPath).find("(Gear oil)"), std::string::npos);
}

TEST_F(StandInServiceTest, WithoutTheVariableNothingIsWritten)
{
    ::unsetenv("VOROZIVER_MESSAGE_LOG");
    CMSVinterface messages;
    EXPECT_TRUE(messages.PostTkMessage("NextMaintenance", "Gear oil", "July 15, 2006"));
    // Posting still succeeds and creates no file at all.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
