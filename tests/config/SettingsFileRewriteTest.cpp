// The Linux settings store's file as a file: whose it stays when a start by hand as root
// writes missing values back, what a rewrite cut short leaves and the next start removes, and
// what entries planted beside it or on the way to it can make of a rewrite.

#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryName.h"
#include "platform/testing/TemporaryNameControl.h"

#include "tests/support/FileFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// The service's account as far as a root-run test is concerned: neither root nor this one.
constexpr uid_t kServiceAccount = 65534;
constexpr gid_t kServiceGroup = 65534;
constexpr mode_t kServiceMode = 0640;

// The settings as the service's account keeps them, with a value missing that a start writes back.
const std::string kWithoutPort = SettingsKey("\"DURpath\"=\"/srv/dur/\"\n");

struct Status {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool operator==(const Status&) const = default;
};

Status StatusOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

void PrintTo(const Status& status, std::ostream* out)
{
    *out << status.owner << ":" << status.group << " " << std::oct << status.mode << std::dec;
}

std::size_t EntriesIn(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The settings file of the service's account, as the unit leaves it; false when only root can
// give it away.
bool GiveToTheServiceAccount(const std::string& path)
{
    return ::geteuid() == 0 && ::chown(path.c_str(), kServiceAccount, kServiceGroup) == 0 &&
           ::chmod(path.c_str(), kServiceMode) == 0;
}

TEST(SettingsFileRewrite, AStartByRootLeavesTheFileToItsOwner)
{
    StoreFile store;
    store.Write(kWithoutPort);
    if (!GiveToTheServiceAccount(store.Path()))
        GTEST_SKIP() << "a settings file of another account needs root";

    ASSERT_TRUE(SetDword("TCPport", 6000));

    EXPECT_EQ(StatusOf(store.Path()), (Status{kServiceAccount, kServiceGroup, kServiceMode}));
    std::uint32_t port = 0;
    ASSERT_TRUE(QueryDword("TCPport", port));
    EXPECT_EQ(port, 6000u);
    EXPECT_EQ(EntriesIn(store.Dir().Path()), 1u);
}

// Every operation of a rewrite fails in turn, once and from then on: the file holds the old
// settings or the new ones, with the owner, group and mode it had, and no temporary is left.
TEST(SettingsFileRewrite, AFailingRewriteLeavesTheOldFileOrTheNewOneAndNoTemporary)
{
    StoreFile store;
    const std::string withPort = SettingsKey("\"DURpath\"=\"/srv/dur/\"\n\"TCPport\"=dword:00001770\n");
    for (const bool persistent : {false, true}) {
        FileFaults faults(FileUser::SettingsStore);
        const int completedAt = ForEachFileFault(20, [&](int failAt) {
            SCOPED_TRACE(::testing::Message() << "fail at " << failAt << (persistent ? " and after" : ""));
            store.Write(kWithoutPort);
            const bool owned = GiveToTheServiceAccount(store.Path());
            const Status before = StatusOf(store.Path());
            faults.Inject({failAt, persistent});
            const bool written = SetDword("TCPport", 6000);
            const bool completed = faults.Counted() < failAt;
            faults.Clear();

            const std::string onDisk = store.Read();
            EXPECT_EQ(written, completed);
            // A failure after the rename (the folder's flush) leaves the new settings in place.
            EXPECT_TRUE(onDisk == withPort || (!completed && onDisk == kWithoutPort)) << onDisk;
            if (owned) {
                EXPECT_EQ(StatusOf(store.Path()), before);
            }
            EXPECT_EQ(EntriesIn(store.Dir().Path()), 1u);
            return completed;
        });
        EXPECT_GT(completedAt, 1);
    }
}

enum class Kind { File, Link, Directory };

struct Planted {
    std::string name;
    Kind kind;
    bool removed;
};

// A kill or a power cut in the middle of a rewrite leaves its temporary; the next start
// removes such files, and only those: no other name, and under such a name no link (nor what
// it leads to) and no directory, which no rewrite makes.
TEST(SettingsFileRewrite, AStartRemovesTheLeftoversOfRewritesAndNothingElse)
{
    StoreFile store;
    store.Write(kWithoutPort);
    TempDir outside;
    const std::string victim = outside.File("victim");
    WriteFile(victim, "precious");
    const auto leftover = [&] {
        return fs::path(platform::TemporaryNameBeside(store.Path())).filename().string();
    };
    const std::vector<Planted> planted = {
        {leftover(), Kind::File, true},
        {leftover(), Kind::File, true}, // given the settings file's owner when root
        {leftover(), Kind::Link, false},
        {leftover(), Kind::Directory, false},
        {"registry.reg.Xa9Tq2", Kind::File, false}, // the six random letters of an earlier release
        {"registry.reg.backup", Kind::File, false},
        {"registry.reg.0123456789abcdef.tmp.old", Kind::File, false},
        {"registry.reg.0123456789ABCDEF.tmp", Kind::File, false},
        {"other.reg.0123456789abcdef.tmp", Kind::File, false},
    };
    for (const Planted& entry : planted) {
        const std::string path = store.Dir().File(entry.name);
        switch (entry.kind) {
        case Kind::File:
            WriteFile(path, "partial");
            break;
        case Kind::Link:
            fs::create_symlink(victim, path);
            break;
        case Kind::Directory:
            fs::create_directory(path);
            WriteFile(path + "/inside", "kept");
            break;
        }
    }
    (void)GiveToTheServiceAccount(store.Dir().File(planted[1].name));

    EXPECT_EQ(platform::RemoveLeftoverStoreTemporaries(), 2u);
    for (const Planted& entry : planted)
        EXPECT_EQ(fs::exists(fs::symlink_status(store.Dir().File(entry.name))), !entry.removed) << entry.name;
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(ReadFile(store.Dir().File(planted[3].name) + "/inside"), "kept");
    EXPECT_EQ(store.Read(), kWithoutPort);
}

class PlantedTemporaryNames : public ::testing::Test {
protected:
    void TearDown() override { platform::DrawTemporaryNamesAtRandom(); }
};

// Whoever can write beside the settings file can plant entries under the names a rewrite's
// temporary will take. The temporary is made anew under a name nobody holds, never opened
// through what waits there.
TEST_F(PlantedTemporaryNames, TakeNothingOfTheRewrite)
{
    StoreFile store;
    store.Write(kWithoutPort);
    TempDir outside;
    const std::string victim = outside.File("victim"), created = outside.File("created");
    WriteFile(victim, "precious");
    constexpr std::uint64_t kFirst = 0x5eed;
    platform::DrawTemporaryNamesFrom(kFirst);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(platform::TemporaryNameBeside(store.Path()));
    fs::create_symlink(victim, names[0]);
    fs::create_symlink(created, names[1]); // leads to no file yet
    WriteFile(names[2], "planted");

    platform::DrawTemporaryNamesFrom(kFirst);
    ASSERT_TRUE(SetDword("TCPport", 6000));

    std::uint32_t port = 0;
    ASSERT_TRUE(QueryDword("TCPport", port));
    EXPECT_EQ(port, 6000u);
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(fs::exists(created));
    EXPECT_EQ(ReadFile(names[2]), "planted");
    EXPECT_TRUE(fs::is_symlink(names[0]) && fs::is_symlink(names[1]));
}

// The store makes a missing folder of its file, but never behind a link that another
// account made on the way; nor does it read or write a file there.
TEST(SettingsFileRewrite, NothingIsMadeReadOrWrittenBehindALinkOfAnotherAccount)
{
    TempDir dir, outside;
    fs::create_directory_symlink(outside.Path(), dir.File("etc"));
    if (::geteuid() != 0 || ::lchown(dir.File("etc").c_str(), kServiceAccount, kServiceGroup) != 0)
        GTEST_SKIP() << "a link of another account needs root";
    const std::string path = dir.File("etc/voroziver/registry.reg");
    ::setenv("VOROZIVER_REGISTRY", path.c_str(), 1);

    EXPECT_FALSE(platform::CreateStoreKey(kSettingsKeyPath));
    EXPECT_EQ(EntriesIn(outside.Path()), 0u) << "no folder made behind the link";

    fs::create_directory(outside.File("voroziver"));
    WriteFile(outside.File("voroziver/registry.reg"), kWithoutPort);
    std::string text;
    EXPECT_FALSE(QueryText("DURpath", text));
    EXPECT_FALSE(SetDword("TCPport", 6000));
    ::unsetenv("VOROZIVER_REGISTRY");
    EXPECT_EQ(ReadFile(outside.File("voroziver/registry.reg")), kWithoutPort);
    EXPECT_EQ(EntriesIn(outside.File("voroziver")), 1u);
}

} // namespace
