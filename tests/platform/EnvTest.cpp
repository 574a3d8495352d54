// The tests' environments: each changes one answer of the environment and passes the rest on
// to the one it wraps, so that they stack in any order without one hiding another, and the
// system's own environment is back once the last of them ends.

#include "platform/Clock.h"
#include "platform/Env.h"
#include "platform/EnvWrapper.h"
#include "platform/Files.h"
#include "platform/testing/ClockControl.h"
#include "platform/testing/ScopedEnv.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::int64_t kFixedTime = 1136073600;

enum class Order { ClockFirst, FaultsFirst };

class EnvLayersTest : public ::testing::TestWithParam<Order> {
protected:
    void TearDown() override { platform::UseSystemTime(); }

    // A replace of a file of the file functions, and of the settings store's.
    bool ReplaceDataFile() { return platform::ReplaceFileDurably(m_dir.File("data"), platform::FileRole::Own, "x"); }
    bool ReplaceSettingsFile()
    {
        return platform::ReplaceFileDurably(platform::SettingsFileSystem(), m_dir.File("settings"),
                                            platform::FileRole::Shared, "x");
    }

    testsupport::TempDir m_dir;
};

TEST_P(EnvLayersTest, AFixedClockAndFileFaultsBothHoldWhicheverCameFirst)
{
    std::optional<testsupport::FileFaults> faults;
    if (GetParam() == Order::ClockFirst) {
        platform::FixTime(kFixedTime);
        faults.emplace();
    } else {
        faults.emplace();
        platform::FixTime(kFixedTime);
    }
    faults->Inject({1, true});

    EXPECT_EQ(platform::CurrentTime64(), kFixedTime);
    EXPECT_FALSE(ReplaceDataFile());
    EXPECT_GT(faults->Counted(), 0);
    // The settings store's operations are apart from the file functions'.
    EXPECT_TRUE(ReplaceSettingsFile());

    platform::AdvanceTime(60);
    EXPECT_EQ(platform::CurrentTime64(), kFixedTime + 60);

    if (GetParam() == Order::ClockFirst) {
        faults.reset();
        platform::UseSystemTime();
    } else {
        platform::UseSystemTime();
        faults.reset();
    }
    EXPECT_EQ(&platform::Env::Current(), &platform::Env::Default());
}

INSTANTIATE_TEST_SUITE_P(Orders, EnvLayersTest, ::testing::Values(Order::ClockFirst, Order::FaultsFirst),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             return info.param == Order::ClockFirst ? "ClockFirst" : "FaultsFirst";
                         });

TEST(SettingsFileFaults, FailOnlyTheSettingsStoresOperations)
{
    testsupport::TempDir dir;
    testsupport::FileFaults faults(testsupport::FileUser::SettingsStore);
    faults.Inject({1, true});

    EXPECT_TRUE(platform::ReplaceFileDurably(dir.File("data"), platform::FileRole::Own, "x"));
    EXPECT_FALSE(platform::ReplaceFileDurably(platform::SettingsFileSystem(), dir.File("settings"),
                                              platform::FileRole::Shared, "x"));
}

// Ending out of order would leave a wrapper current whose target is gone.
TEST(ScopedEnvDeathTest, AnEnvironmentEndingBeforeOneMadeAfterItStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::EnvWrapper outer(platform::Env::Default());
            platform::EnvWrapper inner(outer);
            auto* first = new platform::ScopedEnv(outer);
            platform::ScopedEnv second(inner);
            delete first;
        },
        "ends while another made after it is still current");
}

} // namespace
