// The file functions on both platforms: tests/win32 builds this file against the Windows
// files too. Owners, groups and modes are Linux's alone.

#include "platform/Files.h"

#include "support/FileFaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    EXPECT_TRUE(platform::RemoveFile(m_dir.File("doomed")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("doomed")));
    EXPECT_FALSE(platform::RemoveFile(m_dir.File("doomed")));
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
    ASSERT_TRUE(platform::RemoveFile(doomed));
    m_faults.Layer().CutPower();
    EXPECT_EQ(testsupport::ReadFile(kept), "new content");
    EXPECT_FALSE(std::filesystem::exists(doomed));
}

} // namespace
