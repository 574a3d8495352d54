#pragma once
// A file system that passes every operation on and counts the ones that cost the disk:
// files created, bytes appended, file flushes, renames, directory flushes and removals, and
// the renames that put in place the very bytes the file held already (a write the disk could
// have been spared). The poll-loop stand-in puts it beneath the service's parts to tell how
// often a poll flushes.

#include "platform/EnvWrapper.h"
#include "platform/Files.h"
#include "platform/FileSystemWrapper.h"

#include <cstdint>
#include <memory>
#include <string>

struct FileOperationCounts {
    std::uint64_t creates = 0;
    std::uint64_t bytesAppended = 0;
    std::uint64_t fileFlushes = 0;
    std::uint64_t renames = 0;
    std::uint64_t unchangedRenames = 0;
    std::uint64_t directoryFlushes = 0;
    std::uint64_t removals = 0;
};

class CountingFileSystem final : public platform::FileSystemWrapper {
public:
    explicit CountingFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}

    const FileOperationCounts& Counts() const { return m_counts; }

    std::unique_ptr<platform::WritableFile> CreateBeside(const std::string& target, platform::FileRole role,
                                                         platform::FileVisibility visibility) override
    {
        std::unique_ptr<platform::WritableFile> file = Target().CreateBeside(target, role, visibility);
        if (!file)
            return nullptr;
        ++m_counts.creates;
        return std::make_unique<CountingFile>(std::move(file), m_counts);
    }
    std::unique_ptr<platform::WritableFile> OpenInPlace(const std::string& path, std::uint64_t finalSize) override
    {
        std::unique_ptr<platform::WritableFile> file = Target().OpenInPlace(path, finalSize);
        return file ? std::make_unique<CountingFile>(std::move(file), m_counts) : nullptr;
    }
    platform::RenameResult RenameOver(const std::string& from, const std::string& target) override
    {
        ++m_counts.renames;
        m_counts.unchangedRenames += SameBytes(from, target) ? 1 : 0;
        return Target().RenameOver(from, target);
    }
    bool FlushDirectoryOf(const std::string& path) override
    {
        ++m_counts.directoryFlushes;
        return Target().FlushDirectoryOf(path);
    }
    bool RemoveFile(const std::string& path) override
    {
        const bool removed = Target().RemoveFile(path);
        m_counts.removals += removed ? 1 : 0;
        return removed;
    }

private:
    bool SameBytes(const std::string& first, const std::string& second)
    {
        std::string firstBytes, secondBytes;
        return platform::ReadWholeFile(Target(), first, platform::FileRole::Shared, firstBytes) ==
                   platform::ReadStatus::Ok &&
               platform::ReadWholeFile(Target(), second, platform::FileRole::Shared, secondBytes) ==
                   platform::ReadStatus::Ok &&
               firstBytes == secondBytes;
    }

    class CountingFile final : public platform::WritableFile {
    public:
        CountingFile(std::unique_ptr<platform::WritableFile> file, FileOperationCounts& counts)
            : m_file(std::move(file)), m_counts(counts)
        {
        }
        const std::string& Path() const override { return m_file->Path(); }
        bool Append(const char* data, std::size_t size) override
        {
            m_counts.bytesAppended += size;
            return m_file->Append(data, size);
        }
        void StartWriteBack() override { m_file->StartWriteBack(); }
        void FinishWriteBack() override { m_file->FinishWriteBack(); }
        bool Sync() override
        {
            ++m_counts.fileFlushes;
            return m_file->Sync();
        }
        bool Close() override { return m_file->Close(); }

    private:
        std::unique_ptr<platform::WritableFile> m_file;
        FileOperationCounts& m_counts;
    };

    FileOperationCounts m_counts;
};

// The system's environment with the counting file system in place of its own.
class CountingEnv final : public platform::EnvWrapper {
public:
    explicit CountingEnv(platform::Env& target) : EnvWrapper(target), m_files(target.Files()) {}
    platform::FileSystem& Files() override { return m_files; }
    const FileOperationCounts& Counts() const { return m_files.Counts(); }

private:
    CountingFileSystem m_files;
};
