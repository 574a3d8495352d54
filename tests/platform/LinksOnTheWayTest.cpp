// The way to a file the service writes outside the data directory, such as the metrics file
// in the monitoring agent's text file directory: the agent's account owns the directory
// above that one and can swap it for a link. Nothing may be read, written or removed through
// a link on the way that another account made, whatever the file's role; a real directory of
// that account, and a link that root or this account made, still serve.

#include "platform/Files.h"
#include "platform/LeftoverTemporaries.h"
#include "platform/TemporaryName.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::FileRole;
using platform::ReadStatus;

// Neither root nor this account: the agent's, as far as the test is concerned.
constexpr uid_t kOtherAccount = 65534;

enum class Way {
    RealDirectoryOfAnotherAccount,
    LinkOfAnotherAccount,
    LinkOfThisAccount,
    LinkWithASecondName,       // this account's link, given a second name (a hard link)
    LinkToALinkOfAnotherAccount, // this account's link leading on through another account's
};

struct WayCase {
    const char* name;
    Way way;
    bool passable;
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

class LinksOnTheWayTest : public ::testing::TestWithParam<WayCase> {
protected:
    // The file as the settings name it: below the agent's directory, through the entry the
    // case puts there.
    std::string File() const { return m_agent.File("textfiles/voroziver.prom"); }
    // The directory the way leads to, where a file written through the way would land.
    std::string Landing() const
    {
        return GetParam().way == Way::RealDirectoryOfAnotherAccount ? m_agent.File("textfiles")
                                                                    : m_elsewhere.Path().string();
    }
    std::string LandedFile() const { return Landing() + "/voroziver.prom"; }

    // False when this account cannot give an entry away.
    bool LayTheWay()
    {
        const std::string entry = m_agent.File("textfiles");
        switch (GetParam().way) {
        case Way::RealDirectoryOfAnotherAccount:
            fs::create_directory(entry);
            return GiveAway(entry);
        case Way::LinkOfAnotherAccount:
            fs::create_directory_symlink(m_elsewhere.Path(), entry);
            return GiveAway(entry);
        case Way::LinkOfThisAccount:
            fs::create_directory_symlink(m_elsewhere.Path(), entry);
            return true;
        case Way::LinkWithASecondName:
            fs::create_directory_symlink(m_elsewhere.Path(), entry);
            return ::link(entry.c_str(), m_agent.File("second-name").c_str()) == 0;
        case Way::LinkToALinkOfAnotherAccount:
            fs::create_directory_symlink(m_elsewhere.Path(), m_agent.File("planted"));
            fs::create_directory_symlink("planted", entry);
            return GiveAway(m_agent.File("planted"));
        }
        return false;
    }

    static bool GiveAway(const std::string& entry)
    {
        return ::geteuid() == 0 && ::lchown(entry.c_str(), kOtherAccount, kOtherAccount) == 0;
    }

    std::vector<std::string> LandingEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Landing()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_agent;
    testsupport::TempDir m_elsewhere;
};

TEST_P(LinksOnTheWayTest, OnlyATrustedWayIsPassed)
{
    if (!LayTheWay())
        GTEST_SKIP() << "an entry of another account needs root";
    // What the landing directory holds before: a file of that name and a leftover beside it.
    const std::string leftover = platform::TemporaryNameBeside(LandedFile());
    testsupport::WriteFile(LandedFile(), "precious\n");
    testsupport::WriteFile(leftover, "partial");
    const std::vector<std::string> before = LandingEntries();
    const bool passable = GetParam().passable;

    EXPECT_EQ(platform::RemoveLeftoverTemporaries(File(), FileRole::Shared), passable ? 1u : 0u);
    std::string contents;
    EXPECT_EQ(platform::ReadWholeFile(File(), FileRole::Shared, contents),
              passable ? ReadStatus::Ok : ReadStatus::CannotOpen);
    EXPECT_EQ(contents, passable ? "precious\n" : "");
    EXPECT_EQ(platform::ReplaceFileAtomically(File(), FileRole::Shared, "new\n"), passable);
    EXPECT_EQ(platform::ReplaceFileDurably(File() + ".own", FileRole::Own, "own\n"), passable);

    if (passable) {
        EXPECT_EQ(testsupport::ReadFile(LandedFile()), "new\n");
        EXPECT_EQ(testsupport::ReadFile(LandedFile() + ".own"), "own\n");
        struct stat info {};
        ASSERT_EQ(::stat(LandedFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, ::geteuid()) << "the file is the service's, whoever owns the directory";
        EXPECT_TRUE(platform::RemoveFile(File(), FileRole::Shared));
        EXPECT_FALSE(fs::exists(LandedFile()));
    } else {
        EXPECT_FALSE(platform::RemoveFile(File(), FileRole::Shared));
        EXPECT_EQ(testsupport::ReadFile(LandedFile()), "precious\n");
        EXPECT_EQ(LandingEntries(), before) << "nothing created, replaced or removed behind the link";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LinksOnTheWayTest,
    ::testing::Values(WayCase{"RealDirectoryOfAnotherAccount", Way::RealDirectoryOfAnotherAccount, true},
                      WayCase{"LinkOfAnotherAccount", Way::LinkOfAnotherAccount, false},
                      WayCase{"LinkOfThisAccount", Way::LinkOfThisAccount, true},
                      WayCase{"LinkWithASecondName", Way::LinkWithASecondName, false},
                      WayCase{"LinkToALinkOfAnotherAccount", Way::LinkToALinkOfAnotherAccount, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
