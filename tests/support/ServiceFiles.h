#pragma once
// Where one service instance keeps its things, in a temporary folder of its own: the settings
// file, the lock file and the message log in the folder itself, the data files in its data/
// folder. Several instances may share one.

#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ServiceFiles {
    TempDir dir;
    std::string registry = dir.File("registry.reg");
    std::string lock = dir.File("voroziver.lock");
    std::string messageLog = dir.File("messages.log");
    std::string data = MadeDataDir();

    std::string DataFile(const std::string& name) const { return data + name; }

    // The variables that point the service at these settings and this lock.
    std::vector<std::string> Environment() const
    {
        return {"VOROZIVER_REGISTRY=" + registry, "VOROZIVER_LOCK=" + lock};
    }

    // Everything in the folder and below it, sorted, as paths relative to the folder with '/'
    // between names and after a folder's name: what a test compares before and after a run.
    std::vector<std::string> Contents() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            const std::string name = entry.path().lexically_relative(dir.Path()).generic_string();
            names.push_back(entry.is_directory() ? name + "/" : name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string MadeDataDir() const
    {
        std::filesystem::create_directories(dir.Path() / "data");
        return (dir.Path() / "data").string() + "/";
    }
};

} // namespace testsupport
