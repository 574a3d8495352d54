// What the file functions make of entries that someone able to write in the data directory
// planted there: links, hard links, FIFOs and directories under the names the service
// reads and rewrites. Nothing outside the directory may be read or written through them.

#include "platform/Files.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::FileRole;
using platform::ReadStatus;

constexpr char kSecret[] = "secret bytes of another file";
constexpr char kSharedAccount[] = "www-data";

enum class Planted {
    RegularFile,
    LinkByUs,          // a link made by root or this account: an administrator's
    LinkByOther,       // a link made by the account the web server runs as
    TrustedToUntrusted, // an administrator's link leading to another account's link
    HardLink,
    Fifo,
    Directory,
};

struct ReadCase {
    const char* name;
    Planted planted;
    FileRole role;
    ReadStatus expected;
};

class LinkRulesTest : public ::testing::Test {
protected:
    std::string Name() const { return m_data.File("DURdat.bin"); }
    std::string Secret() const { return m_outside.File("secret"); }

    // Puts the entry at the file's name; false (with the test skipped) when this account
    // cannot make it.
    bool Plant(Planted planted)
    {
        testsupport::WriteFile(Secret(), kSecret);
        ::chmod(Secret().c_str(), 0600);
        switch (planted) {
        case Planted::RegularFile:
            testsupport::WriteFile(Name(), kSecret);
            return true;
        case Planted::LinkByUs:
            fs::create_symlink(Secret(), Name());
            return true;
        case Planted::LinkByOther:
            fs::create_symlink(Secret(), Name());
            return GiveLinkAway(Name());
        case Planted::TrustedToUntrusted:
            fs::create_symlink(Secret(), m_data.File("planted"));
            fs::create_symlink("planted", Name());
            return GiveLinkAway(m_data.File("planted"));
        case Planted::HardLink:
            fs::create_hard_link(Secret(), Name());
            return true;
        case Planted::Fifo:
            return ::mkfifo(Name().c_str(), 0666) == 0;
        case Planted::Directory:
            return fs::create_directory(Name());
        }
        return false;
    }

    bool GiveLinkAway(const std::string& link)
    {
        const passwd* other = ::getpwnam(kSharedAccount);
        if (::geteuid() != 0 || other == nullptr) {
            m_skipReason = "a link owned by another account needs root and the account www-data";
            return false;
        }
        return ::lchown(link.c_str(), other->pw_uid, other->pw_gid) == 0;
    }

    testsupport::TempDir m_data;
    testsupport::TempDir m_outside;
    std::string m_skipReason = "this account cannot plant the entry";
};

class PlantedEntryReadTest : public LinkRulesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PlantedEntryReadTest, ReadsOnlyWhatTheRoleAllows)
{
    if (!Plant(GetParam().planted))
        GTEST_SKIP() << m_skipReason;
    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(Name(), GetParam().role, contents), GetParam().expected);
    EXPECT_EQ(contents, GetParam().expected == ReadStatus::Ok ? kSecret : "");
    // A refused entry is left where it is.
    EXPECT_TRUE(fs::exists(fs::symlink_status(Name())));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedEntryReadTest,
    ::testing::Values(ReadCase{"OwnRegularFile", Planted::RegularFile, FileRole::Own, ReadStatus::Ok},
                      ReadCase{"OwnLink", Planted::LinkByUs, FileRole::Own, ReadStatus::Missing},
                      ReadCase{"OwnHardLink", Planted::HardLink, FileRole::Own, ReadStatus::Missing},
                      ReadCase{"OwnFifo", Planted::Fifo, FileRole::Own, ReadStatus::Missing},
                      ReadCase{"OwnDirectory", Planted::Directory, FileRole::Own, ReadStatus::Missing},
                      ReadCase{"SharedAdministratorsLink", Planted::LinkByUs, FileRole::Shared, ReadStatus::Ok},
                      ReadCase{"SharedOtherAccountsLink", Planted::LinkByOther, FileRole::Shared, ReadStatus::Missing},
                      ReadCase{"SharedLinkToOtherAccountsLink", Planted::TrustedToUntrusted, FileRole::Shared,
                               ReadStatus::Missing},
                      ReadCase{"SharedFifo", Planted::Fifo, FileRole::Shared, ReadStatus::Missing}),
    [](const auto& info) { return std::string(info.param.name); });

struct RewriteCase {
    const char* name;
    Planted planted;
    FileRole role;
    bool throughLink; // the content goes to the link's target, the link stays
};

class PlantedEntryRewriteTest : public LinkRulesTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(PlantedEntryRewriteTest, WritesOnlyInsideTheDirectory)
{
    if (!Plant(GetParam().planted))
        GTEST_SKIP() << m_skipReason;
    ASSERT_TRUE(platform::ReplaceFileDurably(Name(), GetParam().role, "new content"));

    EXPECT_EQ(testsupport::ReadFile(Name()), "new content");
    if (GetParam().throughLink) {
        EXPECT_TRUE(fs::is_symlink(Name()));
        EXPECT_EQ(testsupport::ReadFile(Secret()), "new content");
        // Mode kept, and the temporary went beside the target, not beside the link.
        EXPECT_EQ(fs::status(Secret()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_outside.Path()), fs::directory_iterator()), 1);
    } else {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Name())));
        EXPECT_EQ(testsupport::ReadFile(Secret()), kSecret);
        // A hard link's mode belongs to the other name: the new file is readable as usual.
        EXPECT_EQ(fs::status(Name()).permissions() & fs::perms::others_read, fs::perms::others_read);
        EXPECT_EQ(fs::status(Secret()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedEntryRewriteTest,
    ::testing::Values(RewriteCase{"OwnLinkIsReplaced", Planted::LinkByUs, FileRole::Own, false},
                      RewriteCase{"OwnHardLinkIsReplaced", Planted::HardLink, FileRole::Own, false},
                      RewriteCase{"FifoIsReplacedWithoutBlocking", Planted::Fifo, FileRole::Own, false},
                      RewriteCase{"SharedAdministratorsLinkIsWrittenThrough", Planted::LinkByUs, FileRole::Shared, true},
                      RewriteCase{"SharedOtherAccountsLinkIsReplaced", Planted::LinkByOther, FileRole::Shared, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary file of a rewrite never takes a name planted in advance: whatever waits at
// the old fixed name is left alone.
TEST_F(LinkRulesTest, ARewriteIgnoresEntriesAtTheOldFixedTemporaryName)
{
    testsupport::WriteFile(Secret(), kSecret);
    fs::create_symlink(Secret(), Name() + ".new");
    ASSERT_EQ(::mkfifo((Name() + ".tmp").c_str(), 0666), 0);
    ASSERT_TRUE(platform::ReplaceFileDurably(Name(), FileRole::Own, "new content"));
    EXPECT_EQ(testsupport::ReadFile(Secret()), kSecret);
    EXPECT_EQ(testsupport::ReadFile(Name()), "new content");
}

} // namespace
