// The file functions on both platforms: tests/win32 builds this file against the Windows
// files too. Owners, groups and modes are Linux's alone.

#include "platform/Files.h"
#include "platform/LeftoverTemporaries.h"
#include "platform/TemporaryName.h"

#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

class FilesTest : public ::testing::Test {
protected:
    std::size_t FilesInDir() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                                                      std::filesystem::directory_iterator()));
    }

    testsupport::TempDir m_dir;
    testsupport::FileFaults m_faults;
};

TEST_F(FilesTest, ReadWholeFileTellsWhyItFailed)
{
    testsupport::WriteFile(m_dir.File("data"), "0123456789");
    std::string contents = "stale";

    EXPECT_EQ(platform::ReadWholeFile(m_dir.File("data"), platform::FileRole::Own, contents), platform::ReadStatus::Ok);
    EXPECT_EQ(contents, "0123456789");
    EXPECT_EQ(platform::ReadWholeFile(m_dir.File("data"), platform::FileRole::Own, contents, 4), platform::ReadStatus::Ok);
    EXPECT_EQ(contents, "0123");

    EXPECT_EQ(platform::ReadWholeFile(m_dir.File("missing"), platform::FileRole::Own, contents), platform::ReadStatus::Missing);
    EXPECT_EQ(contents, "");
    EXPECT_EQ(platform::ReadWholeFile(m_dir.Path().string(), platform::FileRole::Own, contents), platform::ReadStatus::Missing);

    m_faults.Inject({2, false}); // the read after the open
    EXPECT_EQ(platform::ReadWholeFile(m_dir.File("data"), platform::FileRole::Own, contents), platform::ReadStatus::ReadFailed);
    EXPECT_EQ(contents, "");
}

// Every operation of a replace is made to fail in turn, once and from then on, over an
// existing file and where there was none: the target holds the old content (or stays
// absent) or the new content, never a part, and no temporary file is left behind.
TEST_F(FilesTest, FailingReplaceLeavesOldOrNew)
{
    const std::string oldContent(3000, 'o');
    const std::string newContent = std::string(2000, 'n') + std::string(2000, 'N');
    const std::string target = m_dir.File("target.bin");

    for (const bool existed : {true, false}) {
        for (const bool persistent : {false, true}) {
            const int completedAt = testsupport::ForEachFileFault(50, [&](int failAt) {
                SCOPED_TRACE(testing::Message() << "existed " << existed << ", fail at " << failAt
                                                << (persistent ? " and after" : ""));
                std::filesystem::remove(target);
                if (existed) {
                    EXPECT_TRUE(platform::ReplaceFileDurably(target, platform::FileRole::Own, oldContent));
                }
                m_faults.Inject({failAt, persistent});
                const bool replaced = platform::ReplaceFileDurably(target, platform::FileRole::Own, newContent);
                const bool completed = m_faults.Counted() < failAt;
                m_faults.Clear();

                const bool present = std::filesystem::exists(target);
                const std::string onDisk = testsupport::ReadFile(target);
                if (completed) {
                    EXPECT_TRUE(replaced);
                    EXPECT_EQ(onDisk, newContent);
                } else {
                    EXPECT_FALSE(replaced);
                    const bool old = existed ? onDisk == oldContent : !present;
                    EXPECT_TRUE(old || onDisk == newContent) << onDisk.size() << " bytes";
                }
                EXPECT_EQ(FilesInDir(), present ? 1u : 0u);
                return completed;
            });
            EXPECT_GT(completedAt, 0);
        }
    }
}

TEST_F(FilesTest, RemoveFileDeletesOnlyWhatExists)
{
    testsupport::WriteFile(m_dir.File("doomed"), "x");
    EXPECT_TRUE(platform::RemoveFile(m_dir.File("doomed"), platform::FileRole::Own));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("doomed")));
    EXPECT_FALSE(platform::RemoveFile(m_dir.File("doomed"), platform::FileRole::Own));
}

#ifndef _WIN32
// The web server's account may edit a file the service rewrites (the exchange history): a
// replace keeps the owner, group and mode the file had, and a new file is the service's own.
TEST_F(FilesTest, ReplaceKeepsTheOwnerGroupAndModeOfTheFile)
{
    const std::string shared = m_dir.File("shared"), fresh = m_dir.File("fresh");
    testsupport::WriteFile(shared, "old");
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 33 : ::geteuid(); // the web server's account on Debian
    const gid_t group = root ? 33 : ::getegid();
    ASSERT_EQ(::chown(shared.c_str(), owner, group), 0);

    ASSERT_TRUE(platform::ReplaceFileDurably(shared, platform::FileRole::Shared, "new"));
    ASSERT_TRUE(platform::ReplaceFileDurably(fresh, platform::FileRole::Shared, "new"));

    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(testsupport::ReadFile(shared), "new");
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}
#endif

// What a replace or a removal reports as done stays done when the power goes right after.
TEST_F(FilesTest, ReplacedAndRemovedFilesStaySoAfterAPowerCut)
{
    const std::string kept = m_dir.File("kept"), doomed = m_dir.File("doomed");
    ASSERT_TRUE(platform::ReplaceFileDurably(kept, platform::FileRole::Own, "new content"));
    ASSERT_TRUE(platform::ReplaceFileDurably(doomed, platform::FileRole::Own, "x"));
    ASSERT_TRUE(platform::RemoveFile(doomed, platform::FileRole::Own));
    m_faults.Layer().CutPower();
    EXPECT_EQ(testsupport::ReadFile(kept), "new content");
    EXPECT_FALSE(std::filesystem::exists(doomed));
}

// The files of one data directory that saves rewrite, each with the role it is saved under.
struct RewrittenFile {
    const char* name;
    platform::FileRole role;
};
const RewrittenFile kRewrittenFiles[] = {
    {"DURdat.bin", platform::FileRole::Own},    {"DURdat.bak", platform::FileRole::Own},
    {"$DURtmp.bin", platform::FileRole::Own},   {"DURrpl.xml", platform::FileRole::Shared},
    {"DURexp.xml", platform::FileRole::Shared}, {"voroziver.prom", platform::FileRole::Shared},
};

class LeftoverTemporariesTest : public FilesTest {
protected:
    std::size_t RemoveLeftoversOfAll() const
    {
        std::size_t removed = 0;
        for (const RewrittenFile& file : kRewrittenFiles)
            removed += platform::RemoveLeftoverTemporaries(m_dir.File(file.name), file.role);
        return removed;
    }

    // The start of a file, as a save cut short leaves it.
    void Plant(const std::string& name) const { testsupport::WriteFile(m_dir.File(name), "partial"); }
    bool Holds(const std::string& name) const
    {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(m_dir.File(name), error));
    }
    std::string LeftoverOf(const char* target) const
    {
        return std::filesystem::path(platform::TemporaryNameBeside(m_dir.File(target))).filename().string();
    }
};

TEST_F(LeftoverTemporariesTest, OnlyTheTemporariesOfTheRewrittenFilesAreRemoved)
{
    struct Planted {
        std::string name;
        bool removed;
    };
    std::vector<Planted> planted = {
        {"DURdat.bin", false},
        {"DURdat.bin.0123456789ABCDEF.tmp", false}, // upper-case digits
        {"DURdat.bin.0123456789abcde.tmp", false}, // 15 digits
        {"DURdat.bin.0123456789abcdef0.tmp", false}, // 17 digits
        {"DURdat.bin.0123456789abcdeg.tmp", false},
        {"DURdat.bin.tmp", false},
        {"DURdat.bin..tmp", false},
        {"DURdat.bin.0123456789abcdef.tmp.old", false},
        {"DURdat.bin.0123456789abcdef.TMP", false},
        {"DURdat.0123456789abcdef.tmp", false}, // the start of two rewritten names, neither whole
        {"xDURdat.bin.0123456789abcdef.tmp", false},
        {"DURmtc.xml.0123456789abcdef.tmp", false}, // a file the service never rewrites
        {"0123456789abcdef.tmp", false},
    };
    for (const RewrittenFile& file : kRewrittenFiles)
        planted.push_back({LeftoverOf(file.name), true});
    for (const Planted& entry : planted)
        Plant(entry.name);
    // A folder under a leftover's name is no leftover: nothing in it is the service's.
    const std::string folder = "DURexp.xml.fedcba9876543210.tmp";
    std::filesystem::create_directory(m_dir.File(folder));
    testsupport::WriteFile(m_dir.File(folder) + "/inside", "kept");

    EXPECT_EQ(RemoveLeftoversOfAll(), std::size(kRewrittenFiles));
    for (const Planted& entry : planted)
        EXPECT_EQ(Holds(entry.name), !entry.removed) << entry.name;
    EXPECT_EQ(testsupport::ReadFile(m_dir.File(folder) + "/inside"), "kept");
    EXPECT_EQ(RemoveLeftoversOfAll(), 0u);
}

TEST_F(LeftoverTemporariesTest, EachFileTakesOnlyItsOwnLeftovers)
{
    const std::string data = LeftoverOf("DURdat.bin"), backup = LeftoverOf("DURdat.bak");
    Plant(data);
    Plant(backup);
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("DURdat.bin"), platform::FileRole::Own), 1u);
    EXPECT_FALSE(Holds(data));
    EXPECT_TRUE(Holds(backup));
}

// A start goes on whatever the directory refuses: the entry stays for the next start.
TEST_F(LeftoverTemporariesTest, AFailedRemovalLeavesThatEntryAndTheOthersGo)
{
    const std::vector<std::string> leftovers = {LeftoverOf("DURdat.bin"), LeftoverOf("DURdat.bin")};
    for (const std::string& name : leftovers)
        Plant(name);
    m_faults.Inject({1, false});
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("DURdat.bin"), platform::FileRole::Own), 1u);
    EXPECT_EQ(Holds(leftovers[0]) + Holds(leftovers[1]), 1);

    m_faults.Inject({1, true});
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("DURdat.bin"), platform::FileRole::Own), 0u);
    m_faults.Clear();
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("DURdat.bin"), platform::FileRole::Own), 1u);
    EXPECT_FALSE(Holds(leftovers[0]) || Holds(leftovers[1]));

    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("missing/DURdat.bin"), platform::FileRole::Own), 0u);
}

#ifndef _WIN32
// The web server's account can plant entries under a leftover's name: a link goes as an
// entry, and neither the file nor the folder it names loses anything; a FIFO stays unopened.
TEST_F(LeftoverTemporariesTest, APlantedLinkIsRemovedWithoutFollowingIt)
{
    testsupport::TempDir outside;
    testsupport::WriteFile(outside.File("victim"), "precious");
    std::filesystem::create_directory(outside.File("folder"));
    testsupport::WriteFile(outside.File("folder") + "/inside", "precious");
    const std::string toFile = LeftoverOf("DURdat.bin"), toFolder = LeftoverOf("DURdat.bak"),
                      fifo = LeftoverOf("$DURtmp.bin");
    std::filesystem::create_symlink(outside.File("victim"), m_dir.File(toFile));
    std::filesystem::create_directory_symlink(outside.File("folder"), m_dir.File(toFolder));
    ASSERT_EQ(::mkfifo(m_dir.File(fifo).c_str(), 0600), 0);

    EXPECT_EQ(RemoveLeftoversOfAll(), 2u);
    EXPECT_FALSE(Holds(toFile));
    EXPECT_FALSE(Holds(toFolder));
    EXPECT_TRUE(Holds(fifo));
    EXPECT_EQ(testsupport::ReadFile(outside.File("victim")), "precious");
    EXPECT_EQ(testsupport::ReadFile(outside.File("folder") + "/inside"), "precious");
}

// An administrator moved the export elsewhere behind a link: its saves write their
// temporaries beside the file the link names, so that is where a crash leaves them.
TEST_F(LeftoverTemporariesTest, ASharedFileBehindALinkLosesTheLeftoversBesideItsContent)
{
    testsupport::TempDir elsewhere;
    const std::string content = elsewhere.File("export.xml");
    testsupport::WriteFile(content, "<export/>");
    std::filesystem::create_symlink(content, m_dir.File("DURexp.xml"));
    const std::string besideContent = platform::TemporaryNameBeside(content);
    testsupport::WriteFile(besideContent, "partial");
    const std::string besideLink = LeftoverOf("DURexp.xml");
    Plant(besideLink);

    EXPECT_EQ(platform::RemoveLeftoverTemporaries(m_dir.File("DURexp.xml"), platform::FileRole::Shared), 2u);
    EXPECT_FALSE(std::filesystem::exists(besideContent));
    EXPECT_FALSE(Holds(besideLink));
    EXPECT_EQ(testsupport::ReadFile(m_dir.File("DURexp.xml")), "<export/>");
}
#endif

} // namespace
