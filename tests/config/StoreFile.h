#pragma once
// A settings store of its own for each test.

#include "tests/support/SettingsText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/win32/testing/PrivateMachineKey.h"
#endif

namespace testsupport {

// The store of one test, empty at the start. Write replaces all it holds with the keys and
// values of a registry-export text; Read gives what it holds in the same form.
#ifdef _WIN32
// On Windows the store is the real registry: HKEY_LOCAL_MACHINE of the test process stands
// for a private key while the object lives. Values come out in the order of CompleteSettings,
// as the registry keeps none.
class StoreFile {
public:
    StoreFile() : m_path(m_key.Path()) { EXPECT_TRUE(m_key.IsReady()) << "no private registry key " << m_path; }

    const std::string& Path() const { return m_path; }
    const TempDir& Dir() const { return m_dir; }
    void Write(const std::string& content) const
    {
        std::string error;
        EXPECT_TRUE(m_key.Import(content, error)) << error;
    }
    std::string Read() const { return m_key.Export(ValueNames(CompleteSettings())); }
    // From now on the settings key can be neither read nor created.
    void MakeUnwritable() { EXPECT_TRUE(m_key.RefuseCreationOf("Software\\Orvanta\\VORoziver")); }

private:
    static std::vector<std::string> ValueNames(const std::string& lines)
    {
        std::vector<std::string> names;
        for (std::size_t at = 0; (at = lines.find('"', at)) != std::string::npos; at = lines.find('\n', at)) {
            const std::size_t end = lines.find('"', at + 1);
            names.push_back(lines.substr(at + 1, end - at - 1));
        }
        return names;
    }

    TempDir m_dir;
    platform::testing::PrivateMachineKey m_key;
    std::string m_path; // the private key's path
};
#else
// On Linux the store is the file that VOROZIVER_REGISTRY names.
class StoreFile {
public:
    StoreFile() : m_path(m_dir.File("registry.reg")) { ::setenv("VOROZIVER_REGISTRY", m_path.c_str(), 1); }
    ~StoreFile() { ::unsetenv("VOROZIVER_REGISTRY"); }

    const std::string& Path() const { return m_path; }
    const TempDir& Dir() const { return m_dir; }
    void Write(const std::string& content) const { WriteFile(m_path, content); }
    std::string Read() const { return ReadFile(m_path); }
    // From now on the store can be neither read nor written: a directory takes its place.
    void MakeUnwritable() const
    {
        std::filesystem::remove(m_path);
        std::filesystem::create_directory(m_path);
    }

private:
    TempDir m_dir;
    std::string m_path;
};
#endif

} // namespace testsupport
