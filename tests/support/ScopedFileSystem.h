#pragma once
// Puts a file system of a test's own in the way of one user's file operations, for the life
// of the object: an environment over the current one that changes only that file system.

#include "platform/EnvWrapper.h"
#include "platform/testing/ScopedEnv.h"

namespace testsupport {

// Whose file operations a file system put in place by a test sees: the file functions' (the
// data files, the export, the metrics file) or the settings store's.
enum class FileUser { FileFunctions, SettingsStore };

// The file system user's operations reach in the current environment.
platform::FileSystem& CurrentFileSystemOf(FileUser user);

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(platform::FileSystem& fileSystem, FileUser user = FileUser::FileFunctions);
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    class FileSystemEnv final : public platform::EnvWrapper {
    public:
        FileSystemEnv(platform::Env& target, platform::FileSystem& fileSystem, FileUser user);
        platform::FileSystem& Files() override;
        platform::FileSystem& SettingsFiles() override;

    private:
        platform::FileSystem& m_fileSystem;
        FileUser m_user;
    };

    FileSystemEnv m_env;
    platform::ScopedEnv m_installed;
};

} // namespace testsupport
