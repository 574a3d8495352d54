// The service's command line and its refusals to start, on the real program: each refusal
// has its own exit status, and none of them leaves a file behind that was not there.

#include "tests/config/StoreFile.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SettingsText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ServiceFiles;
using testsupport::ServiceProcess;

const auto kLimit = 10s; // sanitizer builds start slowly on a busy machine

std::string MinimalSettings(const ServiceFiles& files)
{
    return testsupport::SettingsKey("\"DURpath\"=" + testsupport::Quoted(files.data) + "\n");
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    int status;
    const char* printed; // a part of what it prints
};

TEST(ServiceCommandLine, AnswersOrRefusesBeforeTouchingAnyFile)
{
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "--settings FILE"},
        {{"-h"}, 0, "Exit status:"},
        {{"--version"}, 0, "voroziver 1."},
        {{"--bogus"}, 2, "unknown option \"--bogus\""},
        {{"--settings"}, 2, "--settings needs a file name"},
        {{"start"}, 2, "unknown option \"start\""},
        {{"--help", "--typo"}, 2, "Usage:"},
    };
    for (const CommandLineCase& c : cases) {
        const std::string what = c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
        ServiceFiles files;
        const std::string settings = MinimalSettings(files);
        testsupport::WriteFile(files.registry, settings);
        testsupport::TempDir outputDir;
        const std::string output = outputDir.File("output");
        ServiceProcess service(files, {.arguments = c.arguments, .outputFile = output});
        const auto end = service.WaitForEnd(kLimit);
        ASSERT_TRUE(end.has_value()) << what << ": still running";
        EXPECT_EQ(end->status, c.status) << what;
        EXPECT_NE(testsupport::ReadFile(output).find(c.printed), std::string::npos)
            << what << " printed:\n" << testsupport::ReadFile(output);
        EXPECT_EQ(testsupport::ReadFile(files.registry), settings) << what;
        EXPECT_EQ(files.Contents(), (std::vector<std::string>{"data/", "registry.reg"}))
            << what << ": no lock, no data";
    }
}

TEST(ServiceCommandLine, SettingsOptionWinsOverTheEnvironment)
{
    ServiceFiles files;
    testsupport::WriteFile(files.registry, MinimalSettings(files));
    const std::string elsewhere = files.dir.File("missing/registry.reg");
    ServiceProcess service(
        files, {.environment = {"VOROZIVER_REGISTRY=" + elsewhere}, .arguments = {"--settings", files.registry}});
    ASSERT_TRUE(testsupport::WaitForLock(files.lock, service.Pid(), kLimit));
    // The named file is completed with the defaults; the one in the environment is not made.
    std::string settings;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (settings.find("\"DURexp\"") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        settings = testsupport::ReadFile(files.registry);
    }
    EXPECT_NE(settings.find("\"DURexp\"=\"DURexp.xml\""), std::string::npos) << settings;
    EXPECT_FALSE(std::filesystem::exists(files.dir.File("missing")));
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 0);
}

// The lock file is never created, or opened, where a link leads: not at its name, which no
// start makes a link, and not behind a link on the way that another account made (the owner
// of a directory above it could have swapped the one below for a link).
bool LockBehindALinkOfAnotherAccount(ServiceFiles& f)
{
    std::filesystem::create_directory(f.dir.File("elsewhere"));
    std::filesystem::create_directory_symlink(f.dir.File("elsewhere"), f.dir.File("run"));
    f.lock = f.dir.File("run/voroziver.lock");
    return ::geteuid() == 0 && ::lchown(f.dir.File("run").c_str(), 65534, 65534) == 0;
}

TEST(ServiceRefusals, EachHasItsOwnExitStatusAndCreatesNothing)
{
    struct Case {
        const char* what;
        int status;
        bool (*prepare)(ServiceFiles&); // false: this account cannot lay the case out
    };
    const Case cases[] = {
        {"settings path is a folder", 3,
         [](ServiceFiles& f) { return std::filesystem::create_directory(f.registry); }},
        {"settings folder missing", 4,
         [](ServiceFiles& f) {
             f.registry = f.dir.File("no/such/registry.reg");
             return true;
         }},
        {"lock folder missing", 5,
         [](ServiceFiles& f) {
             f.lock = f.dir.File("no/voroziver.lock");
             return true;
         }},
        {"lock file name is a link", 5,
         [](ServiceFiles& f) {
             std::filesystem::create_directory(f.dir.File("elsewhere"));
             f.lock = f.dir.File("planted.lock");
             std::filesystem::create_symlink(f.dir.File("elsewhere/voroziver.lock"), f.lock);
             return true;
         }},
        {"lock folder behind a link of another account", 5, LockBehindALinkOfAnotherAccount},
        {"run switch off", 7,
         [](ServiceFiles& f) {
             testsupport::WriteFile(f.registry, MinimalSettings(f) + testsupport::DwordLine("DURstate", 0));
             return true;
         }},
    };
    for (const Case& c : cases) {
        ServiceFiles files;
        if (!c.prepare(files)) {
            std::cout << "[ skipped  ] " << c.what << ": needs root\n";
            continue;
        }
        const std::vector<std::string> before = files.Contents();
        ServiceProcess service(files);
        const auto end = service.WaitForEnd(kLimit);
        ASSERT_TRUE(end.has_value()) << c.what << ": still running";
        EXPECT_TRUE(end->exited) << c.what;
        EXPECT_EQ(end->status, c.status) << c.what;
        std::vector<std::string> after = files.Contents();
        std::erase(after, "voroziver.lock");
        EXPECT_EQ(after, before) << c.what << ": no folder, no settings, no data";
    }
}

} // namespace
