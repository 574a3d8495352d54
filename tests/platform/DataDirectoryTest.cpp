// The data directory's mode: the web server's account writes there too, and only the sticky
// bit keeps it from deleting or renaming over the service's files. The start warns of a
// directory that others may write without it.

#include "platform/DataDirectory.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/stat.h>

namespace {

// The directory's mode as installed and as it was before, and the modes around them.
struct DirectoryCase {
    const char* name;
    mode_t mode;
    bool unprotected;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DataDirectoryModeTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DataDirectoryModeTest, OthersMayWriteOnlyWithTheStickyBit)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), GetParam().mode), 0);
    EXPECT_EQ(platform::SharedDirectoryLacksStickyBit(dir.File("DURdat.bin")), GetParam().unprotected);
    EXPECT_EQ(platform::SharedDirectoryLacksStickyBit(dir.DirWithSlash()), GetParam().unprotected);
}

INSTANTIATE_TEST_SUITE_P(Modes, DataDirectoryModeTest,
                         ::testing::Values(DirectoryCase{"Installed", 03775, false},
                                           DirectoryCase{"InstalledBefore", 02775, true},
                                           DirectoryCase{"GroupWritable", 0775, true},
                                           DirectoryCase{"WorldWritable", 0777, true},
                                           DirectoryCase{"WorldWritableSticky", 01777, false},
                                           DirectoryCase{"OwnerOnly", 0755, false},
                                           DirectoryCase{"Private", 0700, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataDirectoryMode, ADirectoryThatIsNotThereIsNoWarning)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(platform::SharedDirectoryLacksStickyBit(dir.File("missing/DURdat.bin")));
}

} // namespace
