// The fault-injecting file layer of the tests: what a power cut leaves, which operation each
// fault fails, and, with the layer, the promise of a durable replace at every point where
// the power can go or an operation can fail.

#include "platform/Files.h"
#include "tests/support/FaultInjectionFileSystem.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::FaultInjectionFileSystem;

// Content of a file, or none when it does not exist.
using FileState = std::optional<std::string>;

class FaultInjectionFileSystemTest : public ::testing::Test {
public:
    std::string File(const std::string& name) const { return m_dir.File(name); }

    FileState State(const std::string& name) const
    {
        const std::string path = File(name);
        return std::filesystem::exists(path) ? FileState(testsupport::ReadFile(path)) : std::nullopt;
    }

    std::size_t FilesInDir() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                                                      std::filesystem::directory_iterator()));
    }

    // Writes a file beside "target" through the layer; returns its name in the directory.
    std::string WriteTemporary(const std::string& bytes, bool sync)
    {
        std::unique_ptr<platform::WritableFile> file =
            m_layer.CreateBeside(File("target"), platform::FileRole::Own, platform::FileVisibility::Normal);
        EXPECT_TRUE(file && file->Append(bytes.data(), bytes.size()));
        if (sync) {
            EXPECT_TRUE(file->Sync());
        }
        EXPECT_TRUE(file->Close());
        return std::filesystem::path(file->Path()).filename().string();
    }
    std::string RenameOverTarget(const std::string& temporary)
    {
        EXPECT_EQ(m_layer.RenameOver(File(temporary), File("target")), platform::RenameResult::Renamed);
        return temporary;
    }
    void Flush() { EXPECT_TRUE(m_layer.FlushDirectoryOf(File("target"))); }
    void CommitMetadata() { m_layer.CommitMetadata(); }
    void RemoveTarget() { EXPECT_TRUE(m_layer.RemoveFile(File("target"))); }

protected:
    testsupport::TempDir m_dir;
    FaultInjectionFileSystem m_layer;
};

struct PowerCutCase {
    const char* name;
    FileState targetBefore;
    // Runs its steps through the layer; returns the name of the temporary it wrote, if any.
    std::function<std::string(FaultInjectionFileSystemTest&)> steps;
    FileState targetAfter;
    FileState temporaryAfter;
    FaultInjectionFileSystem::Model model = FaultInjectionFileSystem::Model::Strict;
};

constexpr FaultInjectionFileSystem::Model kExt4 = FaultInjectionFileSystem::Model::RenameCarriesData;

const PowerCutCase kPowerCuts[] = {
    {"UnsyncedWriteIsGone", std::nullopt,
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.WriteTemporary("abc", false);
         t.Flush();
         return temporary;
     },
     std::nullopt, ""},
    {"SyncedFileWithoutDirectoryFlushVanishes", std::nullopt,
     [](FaultInjectionFileSystemTest& t) { return t.WriteTemporary("abc", true); }, std::nullopt, std::nullopt},
    {"SyncedAndFlushedFileStays", std::nullopt,
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.WriteTemporary("abc", true);
         t.Flush();
         return temporary;
     },
     std::nullopt, "abc"},
    {"UnflushedRenameIsUndone", "old",
     [](FaultInjectionFileSystemTest& t) { return t.RenameOverTarget(t.WriteTemporary("new", true)); }, "old",
     std::nullopt},
    {"FlushedRenameStays", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", true));
         t.Flush();
         return temporary;
     },
     "new", std::nullopt},
    {"FlushedRenameOfAnUnsyncedFileLeavesItEmpty", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", false));
         t.Flush();
         return temporary;
     },
     "", std::nullopt},
    {"JournalCommitMakesAnUnflushedRenameDurable", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", true));
         t.CommitMetadata();
         return temporary;
     },
     "new", std::nullopt},
    {"JournalCommitLeavesAnUnsyncedRenamedFileEmpty", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", false));
         t.CommitMetadata();
         return temporary;
     },
     "", std::nullopt},
    {"JournalCommitKeepsAnUnsyncedCreatedFileEmpty", std::nullopt,
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.WriteTemporary("abc", false);
         t.CommitMetadata();
         return temporary;
     },
     std::nullopt, ""},
    // ext4's data=ordered with auto_da_alloc: a rename over a file reaches the disk with the
    // renamed file's data, or not at all; where no file was, nothing is carried.
    {"Ext4FlushedRenameOfAnUnsyncedFileOverAFileCarriesItsData", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", false));
         t.Flush();
         return temporary;
     },
     "new", std::nullopt, kExt4},
    {"Ext4UnflushedRenameOfAnUnsyncedFileOverAFileIsUndone", "old",
     [](FaultInjectionFileSystemTest& t) { return t.RenameOverTarget(t.WriteTemporary("new", false)); }, "old",
     std::nullopt, kExt4},
    {"Ext4JournalCommitCarriesTheDataOfARenameOverAFile", "old",
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", false));
         t.CommitMetadata();
         return temporary;
     },
     "new", std::nullopt, kExt4},
    {"Ext4FlushedRenameOfAnUnsyncedFileToANewNameLeavesItEmpty", std::nullopt,
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.RenameOverTarget(t.WriteTemporary("new", false));
         t.Flush();
         return temporary;
     },
     "", std::nullopt, kExt4},
    {"Ext4UnsyncedCreatedFileStaysEmpty", std::nullopt,
     [](FaultInjectionFileSystemTest& t) {
         const std::string temporary = t.WriteTemporary("abc", false);
         t.Flush();
         return temporary;
     },
     std::nullopt, "", kExt4},
    {"UnflushedRemoveIsUndone", "old",
     [](FaultInjectionFileSystemTest& t) {
         t.RemoveTarget();
         return std::string();
     },
     "old", std::nullopt},
    {"FlushedRemoveStays", "old",
     [](FaultInjectionFileSystemTest& t) {
         t.RemoveTarget();
         t.Flush();
         return std::string();
     },
     std::nullopt, std::nullopt},
    {"UntouchedFileIsDurableAsFound", "old", [](FaultInjectionFileSystemTest&) { return std::string(); }, "old",
     std::nullopt},
};

class PowerCut : public FaultInjectionFileSystemTest, public ::testing::WithParamInterface<PowerCutCase> {};

TEST_P(PowerCut, LeavesWhatWasFlushed)
{
    const PowerCutCase& c = GetParam();
    m_layer.UseModel(c.model);
    if (c.targetBefore)
        testsupport::WriteFile(File("target"), *c.targetBefore);
    const std::string temporary = c.steps(*this);

    m_layer.CutPower();

    EXPECT_EQ(State("target"), c.targetAfter);
    if (!temporary.empty()) {
        EXPECT_EQ(State(temporary), c.temporaryAfter);
    }
    EXPECT_EQ(FilesInDir(), (c.targetAfter ? 1u : 0u) + (!temporary.empty() && c.temporaryAfter ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCut, ::testing::ValuesIn(kPowerCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// One call of every counted operation, each on objects of its own, so that a failure never
// keeps a later one from being made; each entry tells whether the call succeeded.
std::vector<bool> EveryOperation(FaultInjectionFileSystem& layer, const FaultInjectionFileSystemTest& test,
                                 platform::ReadableFile& reader, platform::WritableFile& writer)
{
    std::vector<bool> results;
    std::unique_ptr<platform::ReadableFile> opened;
    results.push_back(layer.OpenForReading(test.File("existing"), platform::FileRole::Own, opened) == platform::ReadStatus::Ok);
    char buffer[8];
    std::size_t got = 0;
    results.push_back(reader.Read(buffer, sizeof buffer, got));
    results.push_back(layer.CreateBeside(test.File("existing"), platform::FileRole::Own,
                                         platform::FileVisibility::Normal) != nullptr);
    results.push_back(writer.Append("0123456789", 10));
    results.push_back(writer.Sync());
    results.push_back(writer.Close());
    results.push_back(layer.RenameOver(test.File("from"), test.File("to")) == platform::RenameResult::Renamed);
    results.push_back(layer.FlushDirectoryOf(test.File("existing")));
    results.push_back(layer.RemoveFile(test.File("doomed")));
    return results;
}

TEST_F(FaultInjectionFileSystemTest, EachFaultFailsTheOperationsItNames)
{
    constexpr int kOperations = 9;
    for (const bool from : {false, true}) {
        for (int failAt = 1; failAt <= kOperations + 1; ++failAt) {
            SCOPED_TRACE(::testing::Message() << "fail at " << failAt << (from ? " and after" : " once"));
            for (const char* name : {"existing", "from", "doomed"})
                testsupport::WriteFile(File(name), "content");
            std::filesystem::remove(File("to"));
            std::unique_ptr<platform::ReadableFile> reader;
            ASSERT_EQ(m_layer.OpenForReading(File("existing"), platform::FileRole::Own, reader), platform::ReadStatus::Ok);
            const std::unique_ptr<platform::WritableFile> writer =
                m_layer.CreateBeside(File("existing"), platform::FileRole::Own, platform::FileVisibility::Normal);
            ASSERT_TRUE(writer);
            if (from)
                m_layer.FailFrom(failAt);
            else
                m_layer.FailOnceAt(failAt);

            const std::vector<bool> results = EveryOperation(m_layer, *this, *reader, *writer);
            for (int operation = 1; operation <= kOperations; ++operation) {
                const bool fails = from ? operation >= failAt : operation == failAt;
                EXPECT_EQ(results[operation - 1], !fails) << "operation " << operation;
            }
            EXPECT_EQ(m_layer.Operations(), kOperations);
            m_layer.StopFailing();
            for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
                std::filesystem::remove(entry.path());
        }
    }
}

TEST_F(FaultInjectionFileSystemTest, StoppingEndsTheFailuresAndTheCountGoesOn)
{
    testsupport::WriteFile(File("existing"), "content");
    m_layer.FailFrom(1);
    std::unique_ptr<platform::ReadableFile> reader;
    EXPECT_EQ(m_layer.OpenForReading(File("existing"), platform::FileRole::Own, reader), platform::ReadStatus::CannotOpen);
    m_layer.StopFailing();
    EXPECT_EQ(m_layer.OpenForReading(File("existing"), platform::FileRole::Own, reader), platform::ReadStatus::Ok);
    EXPECT_EQ(m_layer.Operations(), 2);
}

// A failing write may have put part of its bytes down, as on a real disk.
TEST_F(FaultInjectionFileSystemTest, FailedAppendWritesPartOfItsBytes)
{
    std::unique_ptr<platform::WritableFile> file =
        m_layer.CreateBeside(File("target"), platform::FileRole::Own, platform::FileVisibility::Normal);
    ASSERT_TRUE(file);
    m_layer.FailOnceAt(1);
    EXPECT_FALSE(file->Append("0123456789", 10));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(testsupport::ReadFile(file->Path()), "01234");
}

TEST_F(FaultInjectionFileSystemTest, FullDiskWritesWhatFitsAndFailsUntilStopped)
{
    std::unique_ptr<platform::WritableFile> file =
        m_layer.CreateBeside(File("target"), platform::FileRole::Own, platform::FileVisibility::Normal);
    ASSERT_TRUE(file);
    m_layer.DiskFullFromByte(10);
    EXPECT_TRUE(file->Append("abcdef", 6));
    EXPECT_FALSE(file->Append("ghijkl", 6)); // crosses the limit: four bytes fit
    EXPECT_FALSE(file->Append("m", 1));
    EXPECT_TRUE(file->Sync()) << "only appends meet a full disk";
    m_layer.StopFailing();
    EXPECT_TRUE(file->Append("n", 1));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(testsupport::ReadFile(file->Path()), "abcdefghijn");
    EXPECT_EQ(m_layer.Operations(), 6);
}

// With the layer installed, a replace is cut off at every operation (that operation and all
// after it fail, then the power goes) and made to fail at every operation alone (then the
// power goes): the target holds its old content, or none where there was none, or the new
// content, never anything else; a replace that reported success left the new content
// durable; and no temporary survives.
TEST_F(FaultInjectionFileSystemTest, DurableReplaceIsOldOrNewAtEveryPowerCut)
{
    const std::string oldContent(3000, 'o');
    const std::string newContent = std::string(2000, 'n') + std::string(2000, 'N');
    const testsupport::ScopedFileSystem installed(m_layer);

    for (const bool existed : {true, false}) {
        for (const bool from : {true, false}) {
            const int completedAt = testsupport::ForEachFileFault(20, [&](int failAt) {
                SCOPED_TRACE(::testing::Message() << (existed ? "over a file" : "new file") << ", fail at " << failAt
                                                  << (from ? " and after" : " once"));
                std::filesystem::remove(File("target"));
                if (existed)
                    testsupport::WriteFile(File("target"), oldContent);
                if (from)
                    m_layer.FailFrom(failAt);
                else
                    m_layer.FailOnceAt(failAt);
                const bool replaced = platform::ReplaceFileDurably(File("target"), platform::FileRole::Own, newContent);
                const bool completed = m_layer.Operations() < failAt;
                m_layer.StopFailing();

                m_layer.CutPower();
                const FileState after = State("target");
                const FileState old = existed ? FileState(oldContent) : std::nullopt;
                EXPECT_TRUE(after == old || after == newContent) << (after ? after->size() : 0) << " bytes";
                if (replaced) {
                    EXPECT_EQ(after, newContent);
                }
                EXPECT_EQ(FilesInDir(), after ? 1u : 0u);
                return completed;
            });
            EXPECT_GT(completedAt, 0) << "the replace never completed within the bound";
        }
    }
}

// The replace that flushes nothing, over a file and as a file's first version, cut off at
// every operation; before the power goes, another file of the directory is flushed, or the
// file system commits its journal by itself, or neither, so that a rename the replace left
// unflushed may reach the disk. Where a rename over a file carries its data (ext4), the
// target holds its old content or the new one; in the strict model it may also be left
// empty, never partial. A first version reported written is there in both.
TEST_F(FaultInjectionFileSystemTest, AtomicReplaceIsOldOrNewAtEveryPowerCutWhateverIsFlushedAfterIt)
{
    const std::string oldContent(3000, 'o');
    const std::string newContent = std::string(2000, 'n') + std::string(2000, 'N');
    const testsupport::ScopedFileSystem installed(m_layer);
    enum class After { Nothing, OtherFileFlushed, JournalCommit };
    using Model = FaultInjectionFileSystem::Model;

    for (const Model model : {Model::RenameCarriesData, Model::Strict}) {
        m_layer.UseModel(model);
        for (const bool existed : {true, false}) {
            for (const After after : {After::Nothing, After::OtherFileFlushed, After::JournalCommit}) {
                const int completedAt = testsupport::ForEachFileFault(20, [&](int failAt) {
                    SCOPED_TRACE(::testing::Message()
                                 << (model == Model::Strict ? "strict, " : "ext4, ") << (existed ? "over a file" : "new file")
                                 << ", then " << static_cast<int>(after) << ", fail at " << failAt);
                    std::filesystem::remove(File("target"));
                    if (existed)
                        testsupport::WriteFile(File("target"), oldContent);
                    m_layer.FailFrom(failAt);
                    const bool replaced =
                        platform::ReplaceFileAtomically(File("target"), platform::FileRole::Shared, newContent);
                    const bool completed = m_layer.Operations() < failAt;
                    m_layer.StopFailing();
                    if (after == After::OtherFileFlushed) {
                        EXPECT_TRUE(platform::ReplaceFileDurably(File("other"), platform::FileRole::Own, "other"));
                    }
                    if (after == After::JournalCommit)
                        m_layer.CommitMetadata();

                    m_layer.CutPower();
                    const FileState state = State("target");
                    const FileState old = existed ? FileState(oldContent) : std::nullopt;
                    const bool emptied = model == Model::Strict && state == std::string();
                    EXPECT_TRUE(state == old || state == newContent || emptied)
                        << (state ? state->size() : 0) << " bytes";
                    if (replaced && !existed) {
                        EXPECT_EQ(state, newContent) << "a first version is durable";
                    }
                    std::filesystem::remove(File("other"));
                    EXPECT_EQ(FilesInDir(), state ? 1u : 0u) << "no temporary survives";
                    return completed;
                });
                EXPECT_GT(completedAt, 0) << "the replace never completed within the bound";
            }
        }
    }
}

// Two files replaced with one directory flush, cut off at every operation: each holds its old
// content or its new one, those counted as replaced hold the new one, and no temporary is left.
TEST_F(FaultInjectionFileSystemTest, FilesReplacedTogetherAreEachOldOrNewAtEveryPowerCut)
{
    const std::string newContent(1954, 'n');
    const testsupport::ScopedFileSystem installed(m_layer);
    const platform::FileReplacement files[] = {
        {File("first"), platform::FileRole::Own, newContent.data(), newContent.size()},
        {File("second"), platform::FileRole::Own, newContent.data(), newContent.size()},
    };
    for (const bool from : {true, false}) {
        const int completedAt = testsupport::ForEachFileFault(30, [&](int failAt) {
            SCOPED_TRACE(::testing::Message() << "fail at " << failAt << (from ? " and after" : " once"));
            testsupport::WriteFile(File("first"), "old first");
            testsupport::WriteFile(File("second"), "old second");
            if (from)
                m_layer.FailFrom(failAt);
            else
                m_layer.FailOnceAt(failAt);
            const std::size_t replaced = platform::ReplaceFilesDurably(files);
            const bool completed = m_layer.Operations() < failAt;
            m_layer.StopFailing();

            m_layer.CutPower();
            EXPECT_TRUE(State("first") == "old first" || State("first") == newContent);
            EXPECT_TRUE(State("second") == "old second" || State("second") == newContent);
            if (replaced >= 1) {
                EXPECT_EQ(State("first"), newContent);
            }
            if (replaced >= 2) {
                EXPECT_EQ(State("second"), newContent);
            }
            if (completed) {
                EXPECT_EQ(replaced, 2u);
            }
            EXPECT_EQ(FilesInDir(), 2u) << "no temporary survives";
            return completed;
        });
        EXPECT_GT(completedAt, 0) << "the replace never completed within the bound";
    }
}

} // namespace
