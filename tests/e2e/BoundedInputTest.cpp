// The service with a parameter file at every bound the web server's account could push it to,
// and the metrics file on: its memory stays small, a day posts no more reminders than its
// limit, and SIGTERM during the daily check still ends it within two seconds.

#include "Programs.h"
#include "outputs/MetricsFile.h"
#include "mainwnd/ParameterFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace e2e {
namespace {

// Every item overdue, each name at the length bound and made of bytes that are not UTF-8 (they
// grow most in the metrics file), padded with other elements to the size bound.
std::string LargestParameterFileText()
{
    std::string text = "<DURpar>\n";
    for (std::size_t i = 0; i < kMostMaintenanceItems; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%03zu ", i);
        const std::string name = number + std::string(kLongestMaintenanceName - 4, '\xE9');
        text += "<Maintenance Name=\"" + name + "\" RPT=\"1\" LastMTC=\"0\"/>\n";
    }
    const std::string end = "</DURpar>\n";
    const std::string filler = "<Other/>\n";
    while (text.size() + filler.size() + end.size() <= kLargestParameterFile)
        text += filler;
    text += std::string(kLargestParameterFile - text.size() - end.size(), ' ');
    return text + end;
}

std::size_t LineCount(const std::string& path)
{
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

// A figure of /proc/PID/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long StatusKilobytes(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The value of the sample that begins a line with name, -1 without one.
long MetricValue(const std::string& text, const std::string& name)
{
    const std::size_t at = text.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + name.size() + 2));
}

class LargestParameterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(simulator.Port(), 0);
        testsupport::WriteFile(files.DataFile("DURpar.xml"), LargestParameterFileText());
        settings.port = simulator.Port();
        settings.installationDir = files.dir.Path().string(); // no office switch there: reminders go out
        settings.extraLines = "\"DURmetrics\"=\"" + metrics + "\"\n";
        WriteSettings(files, settings);
    }

    Simulator simulator;
    ServiceFiles files;
    ServiceSettings settings;
    std::string metrics = files.dir.File("voroziver.prom");
};

// The peak resident memory of the sanitizer build, whose shadow memory and redzones add to
// what the service holds; its quarantine of freed blocks is kept small here, as it would
// otherwise fill up to 256 MB with any program's freed memory.
constexpr long kMemoryBoundKilobytes = 64 * 1024;

std::string SmallQuarantine()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=4";
}

TEST_F(LargestParameterFile, MemoryStaysSmallAndADayPostsAtMostItsLimit)
{
    const auto started = std::chrono::steady_clock::now();
    ServiceProcess service(files, {.environment = {SmallQuarantine()}});
    // The first tick runs the daily check over the whole file, then the first poll.
    ASSERT_TRUE(WaitUntil([&] { return Exists(files.DataFile("DURexp.xml")); }, kStartLimit, 1ms));
    std::printf("[ figures  ] first poll stored %lld ms after the start, the daily check over the largest file "
                "before it\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    std::string text;
    ASSERT_TRUE(WaitUntil(
        [&] {
            text = testsupport::ReadFile(metrics);
            return MetricValue(text, "voroziver_polls_total") >= 30;
        },
        60s))
        << "the service made no 30 polls";
    const long peak = StatusKilobytes(service.Pid(), "VmHWM");
    const long resident = StatusKilobytes(service.Pid(), "VmRSS");
    std::printf("[ figures  ] largest parameter file, metrics on, 30 polls: peak resident %ld kB, now %ld kB "
                "(bound %ld kB); metrics file %zu bytes\n",
                peak, resident, kMemoryBoundKilobytes, text.size());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMemoryBoundKilobytes);
    EXPECT_LE(text.size(), kLargestMetricsFile);
    EXPECT_EQ(MetricValue(text, "voroziver_parameter_file_over_limit"), 0);
    EXPECT_EQ(MetricValue(text, "voroziver_maintenance_metrics_left_out"), 0);
    EXPECT_EQ(MetricValue(text, "voroziver_reminders_held_back_total"),
              static_cast<long>(kMostMaintenanceItems - kMostRemindersADay));
    EXPECT_EQ(LineCount(files.messageLog), kMostRemindersADay);
    StopCleanly(service);
}

TEST_F(LargestParameterFile, SigtermDuringTheDailyCheckEndsTheServiceWithinTwoSeconds)
{
    const auto started = std::chrono::steady_clock::now();
    ServiceProcess service(files);
    // The check's first reminder: the check is under way or just done.
    ASSERT_TRUE(WaitUntil([&] { return LineCount(files.messageLog) >= 1; }, kStartLimit, 1ms));
    const auto firstReminder = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
    std::printf("[ figures  ] first reminder %lld ms after the start; end %lld ms after SIGTERM; %zu reminders\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(firstReminder - started).count()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - firstReminder).count()),
                LineCount(files.messageLog));
    EXPECT_LT(ended - firstReminder, 2s);
    EXPECT_TRUE(end->exited && end->status == 0);
    EXPECT_LE(LineCount(files.messageLog), kMostRemindersADay);
}

} // namespace
} // namespace e2e
