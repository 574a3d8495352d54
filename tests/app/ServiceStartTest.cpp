// The service's command line and its refusals to start, on the real program: each refusal
// says why in one line on standard error and ends with the status of its reason, and none of
// them leaves a file behind that was not there.

#include "tests/config/StoreFile.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SettingsText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ServiceFiles;
using testsupport::ServiceOptions;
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

// Each command-line case starts from a fresh settings file with only DURpath and checks that the
// program ends with the expected status and prints the expected text, while the settings file and
// the folder keep exactly what the test put there.
TEST(ServiceCommandLine, AnswersOrRefusesBeforeTouchingAnyFile)
{
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "--settings FILE"},
        {{"-h"}, 0, "Exit status:"},
        {{"--version"}, 0, "voroziver 1."},
        {{"--bogus"}, 64, "voroziver: unknown option \"--bogus\" (voroziver --help shows the usage)\n"},
        {{"--settings"}, 64, "voroziver: --settings needs a file name"},
        {{"start"}, 64, "voroziver: unknown option \"start\""},
        {{"--help", "--typo"}, 64, "voroziver: unknown option \"--typo\""},
    };
    for (const CommandLineCase& c : cases) {
        // Labels the case by its first one or two words, so {"--help", "--typo"} reads "--help
        // --typo" in failure messages.
        const std::string what = c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
        ServiceFiles files;
        const std::string settings = MinimalSettings(files);
        testsupport::WriteFile(files.registry, settings);
        testsupport::TempDir outputDir;
        // The output goes to its own temporary folder, so it never appears in files.Contents() and
        // the folder check below sees only what the program itself left.
        const std::string output = outputDir.File("output");
        ServiceProcess service(files, {.arguments = c.arguments, .outputFile = output});
        const auto end = service.WaitForEnd(kLimit);
        ASSERT_TRUE(end.has_value()) << what << ": still running";
        EXPECT_EQ(end->status, c.status) << what;
        EXPECT_NE(testsupport::ReadFile(output).find(c.printed), std::string::npos)
            << what << " printed:\n" << testsupport::ReadFile(output);
        EXPECT_EQ(testsupport::ReadFile(files.registry), settings) << what;
        // No lock file is expected, so each of these answers or refusals must come before the
        // program takes its lock.
        EXPECT_EQ(files.Contents(), (std::vector<std::string>{"data/", "registry.reg"}))
            << what << ": no lock, no data";
    }
}

TEST(ServiceCommandLine, SettingsOptionWinsOverTheEnvironment)
{
    ServiceFiles files;
    testsupport::WriteFile(files.registry, MinimalSettings(files));
    // This path lies under a folder that does not exist, so if the program followed the
    // environment instead of --settings, a "missing" folder would appear or the start would fail.
    const std::string elsewhere = files.dir.File("missing/registry.reg");
    ServiceProcess service(
        files, {.environment = {"VOROZIVER_REGISTRY=" + elsewhere}, .arguments = {"--settings", files.registry}});
    ASSERT_TRUE(testsupport::WaitForLock(files.lock, service.Pid(), kLimit));
    // The named file is completed with the defaults; the one in the environment is not made.
    std::string settings;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    // Polls every 5 ms until DURexp appears, which shows the defaults were written into the file
    // named by --settings, and stops at the deadline so a start that never writes cannot hang the
    // test.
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

constexpr uid_t kOtherAccount = 65534;
// The unreadable-settings case, run as root, is only laid out when this file exists.
const char kSetpriv[] = "/usr/bin/setpriv";

// The lock file is never created, or opened, where a link leads: not at its name, which no
// start makes a link, and not behind a link on the way that another account made (the owner
// of a directory above it could have swapped the one below for a link).
bool LockBehindALinkOfAnotherAccount(ServiceFiles& f)
{
    // "run" becomes a link to "elsewhere", so the lock path "run/voroziver.lock" passes through a
    // link on its way.
    std::filesystem::create_directory(f.dir.File("elsewhere"));
    std::filesystem::create_directory_symlink(f.dir.File("elsewhere"), f.dir.File("run"));
    f.lock = f.dir.File("run/voroziver.lock");
    // lchown changes the owner of the link itself, not of its target; only root may do this, so
    // any other account gets false and the case is skipped.
    return ::geteuid() == 0 && ::lchown(f.dir.File("run").c_str(), kOtherAccount, kOtherAccount) == 0;
}

// Root reads whatever the mode says: run as root, the service then runs as another account,
// which may pass the folder and use the lock file.
bool NoPermissionToReadTheSettings(ServiceFiles& f)
{
    // Mode 0 denies reading to every account except root, which is enough when the test does not
    // run as root.
    testsupport::WriteFile(f.registry, "");
    if (::chmod(f.registry.c_str(), 0) != 0)
        return false;
    if (::geteuid() != 0)
        return true;
    testsupport::WriteFile(f.lock, "");
    // As root the service runs under kOtherAccount instead: mode 0711 lets that account pass
    // through the folder without listing it, and the lock file made beforehand and owned by that
    // account lets it get as far as the settings.
    return std::filesystem::exists(kSetpriv) && ::chmod(f.dir.Path().c_str(), 0711) == 0 &&
           ::chown(f.lock.c_str(), kOtherAccount, kOtherAccount) == 0;
}

// Another instance as the program sees one: a process that holds an flock on the lock file.
class LockHeldElsewhere {
public:
    // O_CREAT makes the lock file if it is not there; a read-only descriptor is enough for flock.
    explicit LockHeldElsewhere(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        // LOCK_NB makes a lock held by someone else fail at once instead of blocking; m_held stays
        // false if the open failed.
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~LockHeldElsewhere()
    {
        // Closing the descriptor releases the flock, so the lock lasts exactly as long as this
        // object.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// Each case lays out one reason to refuse, runs the program once, and expects its exit status,
// exactly one line on standard error, and a folder that differs from before at most by the lock
// file.
TEST(ServiceRefusals, EachSaysWhyAndEndsWithTheStatusOfItsReason)
{
    struct Case {
        const char* what;
        int status;
        // A false return skips the case with a note instead of failing it.
        bool (*prepare)(ServiceFiles&); // false: this account cannot lay the case out
        std::string (*said)(const ServiceFiles&); // the one line on standard error
        // Only the "another instance" case sets this, and the test then holds the lock before the
        // start.
        bool lockHeldElsewhere = false;
    };
    const Case cases[] = {
        {"settings path is a folder", 66,
         [](ServiceFiles& f) { return std::filesystem::create_directory(f.registry); },
         [](const ServiceFiles& f) { return "settings file " + f.registry + ": Is a directory"; }},
        {"settings folder missing", 66,
         [](ServiceFiles& f) {
             // Nothing is created on this path, so both the folders and the file are missing.
             f.registry = f.dir.File("no/such/registry.reg");
             return true;
         },
         [](const ServiceFiles& f) { return "settings file " + f.registry + ": No such file or directory"; }},
        {"settings folder is a file", 66,
         [](ServiceFiles& f) {
             testsupport::WriteFile(f.dir.File("plain"), "");
             f.registry = f.dir.File("plain/registry.reg");
             return true;
         },
         [](const ServiceFiles& f) { return "settings file " + f.registry + ": Not a directory"; }},
        {"settings file unreadable", 66, NoPermissionToReadTheSettings,
         [](const ServiceFiles& f) { return "settings file " + f.registry + ": Permission denied"; }},
        {"lock folder missing", 73,
         [](ServiceFiles& f) {
             f.lock = f.dir.File("no/voroziver.lock");
             return true;
         },
         [](const ServiceFiles& f) { return "lock file " + f.lock + ": a folder on its way is missing or no folder"; }},
        {"lock file name is a link", 73,
         [](ServiceFiles& f) {
             std::filesystem::create_directory(f.dir.File("elsewhere"));
             f.lock = f.dir.File("planted.lock");
             // The link points to a file that does not exist; creating the lock through it would
             // add elsewhere/voroziver.lock, which the folder comparison would catch.
             std::filesystem::create_symlink(f.dir.File("elsewhere/voroziver.lock"), f.lock);
             return true;
         },
         [](const ServiceFiles& f) { return "lock file " + f.lock + ": a link, not the lock file"; }},
        {"lock file name is a folder", 73,
         [](ServiceFiles& f) { return std::filesystem::create_directory(f.lock); },
         [](const ServiceFiles& f) { return "lock file " + f.lock + ": not a regular file"; }},
        {"lock folder behind a link of another account", 73, LockBehindALinkOfAnotherAccount,
         [](const ServiceFiles& f) {
             return "lock file " + f.lock + ": a link on its way that neither root nor this account made";
         }},
        {"another instance holds the lock", 75,
         [](ServiceFiles& f) {
             // These settings are usable, so the held lock is the only reason left to refuse.
             testsupport::WriteFile(f.registry, MinimalSettings(f));
             return true;
         },
         [](const ServiceFiles& f) { return "lock file " + f.lock + ": held by another instance"; }, true},
        {"run switch off", 78,
         [](ServiceFiles& f) {
             testsupport::WriteFile(f.registry, MinimalSettings(f) + testsupport::DwordLine("DURstate", 0));
             return true;
         },
         [](const ServiceFiles& f) { return "switched off: DURstate is 0 in the settings file " + f.registry; }},
    };
    for (const Case& c : cases) {
        ServiceFiles files;
        if (!c.prepare(files)) {
            std::cout << "[ skipped  ] " << c.what << ": needs root, or an account other than root\n";
            continue;
        }
        // Declared outside the if so the held lock lasts until the service has ended.
        std::optional<LockHeldElsewhere> otherInstance;
        if (c.lockHeldElsewhere) {
            otherInstance.emplace(files.lock);
            ASSERT_TRUE(otherInstance->Held()) << c.what;
        }
        // Taken after prepare and after the lock is taken elsewhere, so everything the case laid
        // out counts as already there.
        std::vector<std::string> before = files.Contents();
        testsupport::TempDir outputDir;
        const std::string output = outputDir.File("output");
        ServiceOptions options{.outputFile = output};
        // Only this case, and only as root, runs the service under the other account, since root
        // could read the file whatever its mode.
        if (::geteuid() == 0 && c.prepare == NoPermissionToReadTheSettings)
            options.runUnder = testsupport::AsAccount(std::to_string(kOtherAccount));
        ServiceProcess service(files, options);
        const auto end = service.WaitForEnd(kLimit);
        ASSERT_TRUE(end.has_value()) << c.what << ": still running";
        EXPECT_TRUE(end->exited) << c.what;
        EXPECT_EQ(end->status, c.status) << c.what;
        // The whole output must be this single line, so any extra line or missing newline fails
        // the case.
        EXPECT_EQ(testsupport::ReadFile(output), "voroziver: " + c.said(files) + "\n") << c.what;
        std::vector<std::string> after = files.Contents();
        // The lock file is removed from both lists, so the comparison does not depend on whether a
        // lock file exists at its name; every other entry must match.
        std::erase(after, "voroziver.lock");
        std::erase(before, "voroziver.lock");
        EXPECT_EQ(after, before) << c.what << ": no folder, no settings, no data";
    }
}

} // namespace
