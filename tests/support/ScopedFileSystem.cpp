/*
 * Puts a test's own file system in front of one user's file operations. FileSystemEnv wraps an
 * environment and answers Files or SettingsFiles, whichever belongs to that user, with the given
 * file system, passing the other to the wrapped one. ScopedFileSystem builds it over the current
 * environment and installs it through ScopedEnv.
 */
#include "tests/support/ScopedFileSystem.h"

namespace testsupport {

platform::FileSystem& CurrentFileSystemOf(FileUser user)
{
    platform::Env& current = platform::Env::Current();
    return user == FileUser::SettingsStore ? current.SettingsFiles() : current.Files();
}

ScopedFileSystem::FileSystemEnv::FileSystemEnv(platform::Env& target, platform::FileSystem& fileSystem,
                                               FileUser user)
    : EnvWrapper(target), m_fileSystem(fileSystem), m_user(user)
{
}

platform::FileSystem& ScopedFileSystem::FileSystemEnv::Files()
{
    return m_user == FileUser::FileFunctions ? m_fileSystem : Target().Files();
}

platform::FileSystem& ScopedFileSystem::FileSystemEnv::SettingsFiles()
{
    return m_user == FileUser::SettingsStore ? m_fileSystem : Target().SettingsFiles();
}

// m_env is declared before m_installed, so it is built over the environment current at that moment
// before ScopedEnv installs it.
ScopedFileSystem::ScopedFileSystem(platform::FileSystem& fileSystem, FileUser user)
    : m_env(platform::Env::Current(), fileSystem, user), m_installed(m_env)
{
}

} // namespace testsupport
