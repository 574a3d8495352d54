#pragma once
// A file system that passes every operation on to another: the base of a file system that
// changes only some operations (fails them, or watches what they leave on the disk).

#include "platform/FileSystem.h"

namespace platform {

class FileSystemWrapper : public FileSystem {
public:
    // target must outlive the wrapper.
    explicit FileSystemWrapper(FileSystem& target) : m_target(target) {}

    FileSystem& Target() const { return m_target; }

    ReadStatus OpenForReading(const std::string& path, FileRole role, std::unique_ptr<ReadableFile>& file) override
    {
        return m_target.OpenForReading(path, role, file);
    }
    std::string ContentPathOf(const std::string& path, FileRole role) override
    {
        return m_target.ContentPathOf(path, role);
    }
    std::unique_ptr<WritableFile> CreateBeside(const std::string& target, FileRole role,
                                               FileVisibility visibility) override
    {
        return m_target.CreateBeside(target, role, visibility);
    }
    RenameResult RenameOver(const std::string& from, const std::string& target) override
    {
        return m_target.RenameOver(from, target);
    }
    bool FlushDirectoryOf(const std::string& path) override { return m_target.FlushDirectoryOf(path); }
    bool RemoveFile(const std::string& path) override { return m_target.RemoveFile(path); }
    SetAsideResult SetAsideIfForeign(const std::string& path) override { return m_target.SetAsideIfForeign(path); }
    void DiscardTemporary(const std::string& path) override { m_target.DiscardTemporary(path); }
    bool ListEntriesBeside(const std::string& path, std::vector<DirectoryEntry>& entries) override
    {
        return m_target.ListEntriesBeside(path, entries);
    }
    std::unique_ptr<WritableFile> OpenInPlace(const std::string& path, std::uint64_t finalSize) override
    {
        return m_target.OpenInPlace(path, finalSize);
    }

private:
    FileSystem& m_target;
};

} // namespace platform
