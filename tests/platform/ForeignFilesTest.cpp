// Files of another account under the names of the service's own files: the web server's
// account can write in the data directory and put an old copy of a data file there. Such a
// file reads as missing, is never written over or deleted, and goes aside under a fixed name
// before the service writes or removes the name. Only root can give a file to another
// account, so the cases that need one skip elsewhere.

#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/ForeignFiles.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::FileRole;
using platform::ForeignFileFate;
using platform::ReadStatus;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534; // the account a service could run as
constexpr uid_t kWebServer = 33; // the web server's account on Debian
constexpr char kOldCopy[] = "an old copy of the data file";
constexpr char kNewContent[] = "the service's new content";

// Whose the file at the own file's name is, which account the service runs as, and whose the
// directory is (the service account's as installed; root starts by hand there).
struct OwnerCase {
    const char* name;
    uid_t service;
    uid_t fileOwner;
    bool foreign;
    uid_t directoryOwner;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

const OwnerCase kOwnerCases[] = {
    {"RootServiceAndItsFile", kRoot, kRoot, false, kRoot},
    {"RootServiceAndAnotherAccountsFile", kRoot, kWebServer, true, kRoot},
    {"ServiceAccountAndItsFile", kNobody, kNobody, false, kNobody},
    {"ServiceAccountAndRootsFile", kNobody, kRoot, false, kNobody},
    {"ServiceAccountAndAnotherAccountsFile", kNobody, kWebServer, true, kNobody},
    // A start by hand as root in the directory the unit's account owns takes up its data.
    {"RootByHandAndTheServiceAccountsFile", kRoot, kNobody, false, kNobody},
    {"RootByHandAndAnotherAccountsFile", kRoot, kWebServer, true, kNobody},
};

uid_t OwnerOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Runs the test's file calls as the service's account for its life, then as root again.
class ServiceAccount {
public:
    explicit ServiceAccount(uid_t uid)
    {
        if (uid != kRoot)
            m_switched = ::setegid(uid) == 0 && ::seteuid(uid) == 0;
    }
    ~ServiceAccount()
    {
        if (m_switched) {
            (void)::seteuid(kRoot);
            (void)::setegid(kRoot);
        }
    }
    ServiceAccount(const ServiceAccount&) = delete;
    ServiceAccount& operator=(const ServiceAccount&) = delete;

private:
    bool m_switched = false;
};

class ForeignFilesTest : public ::testing::TestWithParam<OwnerCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != kRoot)
            GTEST_SKIP() << "files of another account can only be made by root";
        // The service's directory, as installed: its account's, where it may move any file.
        ASSERT_EQ(::chown(m_dir.Path().c_str(), GetParam().directoryOwner, GetParam().directoryOwner), 0);
    }

    std::string Name() const { return m_dir.File("DURdat.bin"); }
    std::string Aside() const { return platform::ForeignNameOf(Name()); }

    void PlantOldCopy(const std::string& content = kOldCopy) const
    {
        testsupport::WriteFile(Name(), content);
        ASSERT_EQ(::chown(Name().c_str(), GetParam().fileOwner, GetParam().fileOwner), 0);
    }

    // The old copy went aside whole and still belongs to its account, or, for a file the
    // service may take, nothing went aside.
    void ExpectAsideOnlyWhenForeign(const std::string& content = kOldCopy) const
    {
        if (GetParam().foreign) {
            EXPECT_EQ(testsupport::ReadFile(Aside()), content);
            EXPECT_EQ(OwnerOf(Aside()), GetParam().fileOwner);
            const platform::ForeignFile last = platform::LastForeignFile();
            EXPECT_EQ(last.path, Name());
            EXPECT_EQ(last.fate, ForeignFileFate::SetAside);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Aside())));
        }
    }

    testsupport::TempDir m_dir;
};

TEST_P(ForeignFilesTest, AnOwnFileIsReadOnlyWhenTheServiceRootOrTheDirectorysOwnerOwnsIt)
{
    PlantOldCopy();
    const ServiceAccount as(GetParam().service);
    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(Name(), FileRole::Own, contents),
              GetParam().foreign ? ReadStatus::Missing : ReadStatus::Ok);
    EXPECT_EQ(contents, GetParam().foreign ? "" : kOldCopy);
    if (GetParam().foreign) {
        EXPECT_EQ(platform::LastForeignFile().path, Name());
        EXPECT_EQ(platform::LastForeignFile().fate, ForeignFileFate::NotRead);
    }
    // The rule is the own files': the web server's files are read whoever owns them.
    EXPECT_EQ(platform::ReadWholeFile(Name(), FileRole::Shared, contents), ReadStatus::Ok);
    // A read leaves the file where it is, whoever's it is.
    EXPECT_EQ(testsupport::ReadFile(Name()), kOldCopy);
    EXPECT_EQ(OwnerOf(Name()), GetParam().fileOwner);
}

TEST_P(ForeignFilesTest, AWriteMovesAnotherAccountsFileAsideAndLeavesItWhole)
{
    PlantOldCopy();
    const ServiceAccount as(GetParam().service);
    ASSERT_TRUE(platform::ReplaceFileDurably(Name(), FileRole::Own, kNewContent));

    EXPECT_EQ(testsupport::ReadFile(Name()), kNewContent);
    // The new file is one the next read takes: another account's file never passes its owner
    // on; root keeps the owner of the file it replaces, so that the unit's account takes up
    // again what a start by hand wrote, while no other account can give a file away.
    const bool ownerKept = !GetParam().foreign && GetParam().service == kRoot;
    EXPECT_EQ(OwnerOf(Name()), ownerKept ? GetParam().fileOwner : GetParam().service);
    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(Name(), FileRole::Own, contents), ReadStatus::Ok);
    ExpectAsideOnlyWhenForeign();
}

TEST_P(ForeignFilesTest, ARemovalMovesAnotherAccountsFileAsideInsteadOfDeletingIt)
{
    PlantOldCopy();
    const ServiceAccount as(GetParam().service);
    EXPECT_TRUE(platform::RemoveFile(Name(), FileRole::Own));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Name())));
    ExpectAsideOnlyWhenForeign();
}

// The account may plant its copy again and again: each goes to the one fixed name, over the
// copy before it, so that the directory does not fill up with them.
TEST_P(ForeignFilesTest, CopiesPlantedAgainReplaceEachOtherAside)
{
    for (const char* copy : {"first copy", "second copy", "third copy"}) {
        PlantOldCopy(copy);
        const ServiceAccount as(GetParam().service);
        ASSERT_TRUE(platform::ReplaceFileDurably(Name(), FileRole::Own, kNewContent));
        ExpectAsideOnlyWhenForeign(copy);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()),
              GetParam().foreign ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Owners, ForeignFilesTest, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the foreign file cannot go aside (here a folder holds the fixed name), it stays as it
// is: the write and the removal fail instead of destroying it.
class ForeignFileInTheWayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != kRoot)
            GTEST_SKIP() << "files of another account can only be made by root";
        testsupport::WriteFile(Name(), kOldCopy);
        ASSERT_EQ(::chown(Name().c_str(), kWebServer, kWebServer), 0);
        fs::create_directory(platform::ForeignNameOf(Name()));
        testsupport::WriteFile(platform::ForeignNameOf(Name()) + "/inside", "kept");
    }

    std::string Name() const { return m_dir.File("$DURtmp.bin"); }

    void ExpectFileStaysAndIsNamed() const
    {
        EXPECT_EQ(testsupport::ReadFile(Name()), kOldCopy);
        EXPECT_EQ(OwnerOf(Name()), kWebServer);
        EXPECT_EQ(testsupport::ReadFile(platform::ForeignNameOf(Name()) + "/inside"), "kept");
        EXPECT_EQ(platform::LastForeignFile().path, Name());
        EXPECT_EQ(platform::LastForeignFile().fate, ForeignFileFate::InTheWay);
        // Nor does a failed save leave its temporary behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 2);
    }

    testsupport::TempDir m_dir;
};

TEST_F(ForeignFileInTheWayTest, TheWriteFails)
{
    EXPECT_FALSE(platform::ReplaceFileDurably(Name(), FileRole::Own, kNewContent));
    ExpectFileStaysAndIsNamed();
}

TEST_F(ForeignFileInTheWayTest, TheRemovalFails)
{
    EXPECT_FALSE(platform::RemoveFile(Name(), FileRole::Own));
    ExpectFileStaysAndIsNamed();
}

// Should another account's file appear at the name after the look for one and before the new
// file is made, the new file still must not take that account as its owner: it would read
// as foreign itself. A shared file keeps its owner, as the web server edits it.
TEST(ForeignFileOwnership, ANewOwnFileNeverTakesAnotherAccountAsOwner)
{
    if (::geteuid() != kRoot)
        GTEST_SKIP() << "files of another account can only be made by root";
    testsupport::TempDir dir;
    const std::string target = dir.File("DURdat.bak");
    testsupport::WriteFile(target, kOldCopy);
    ASSERT_EQ(::chown(target.c_str(), kWebServer, kWebServer), 0);

    for (const FileRole role : {FileRole::Own, FileRole::Shared}) {
        const std::unique_ptr<platform::WritableFile> file =
            platform::ActiveFileSystem().CreateBeside(target, role, platform::FileVisibility::Normal);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(OwnerOf(file->Path()), role == FileRole::Own ? kRoot : kWebServer);
        EXPECT_TRUE(file->Close());
        platform::ActiveFileSystem().DiscardTemporary(file->Path());
    }
}

} // namespace
