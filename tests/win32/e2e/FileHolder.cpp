// A second process that reads the service's files as the web front end does: it opens each
// file for reading with read and write sharing but without delete sharing, so that nothing
// can rename over the file while it is held, and keeps the files open until told to let go.
//   win32_file_holder READY RELEASE FILE...
// Once every file is open it creates READY; it closes them and ends when RELEASE exists.
// Exit code 0 after a release, 2 when a file could not be opened, 3 when no release came.
#include "platform/win32/testing/Win32TestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kLongestHold = std::chrono::seconds(120);

bool WaitForRelease(const std::string& release)
{
    const auto deadline = std::chrono::steady_clock::now() + kLongestHold;
    while (!std::filesystem::exists(release)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    std::vector<std::unique_ptr<platform::testing::HeldReader>> held;
    for (int i = 3; i < argc; ++i) {
        held.push_back(std::make_unique<platform::testing::HeldReader>(argv[i], true, false));
        if (!held.back()->IsOpen())
            return 2;
    }
    std::ofstream(argv[1]) << "held\n";
    return WaitForRelease(argv[2]) ? 0 : 3;
}
