// The data directory laid out as installed: the service's (here root's, as the service runs
// as root), in the web server's group, writable by the group, setgid and sticky. The web
// server's account (here 65534) copies the service's data files early, tries to delete them
// or put its old copies in their place while the service runs, and puts its copies under
// every free name of an own file before the next start, doctored to look newer than anything
// the service stored. The totals never go back, nothing of the service's is deleted, and the
// account's copies stay whole where they were put or beside them; the state line names them.

#include "DataFiles.h"
#include "NotifySocket.h"
#include "Programs.h"
#include "dataset/StoreStamp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kWebServer[] = "65534";
constexpr uid_t kWebServerId = 65534;
constexpr mode_t kInstalledMode = 03775;
constexpr std::size_t kPollsPerStep = 2;

struct OwnFilesCase {
    std::string name;
    bool committed;                  // the run starts from a committed set, else from nothing
    std::vector<std::string> stored; // where the service keeps the set
    std::vector<std::string> free;   // own file names the service leaves free, planted before the restart
};

void PrintTo(const OwnFilesCase& c, std::ostream* out) { *out << c.name; }

DataSetBlock Folded(DataSetBlock totals, std::uint64_t seed, const std::vector<std::vector<MergedRecord>>& polls,
                    std::size_t from, std::size_t to)
{
    for (std::size_t p = from; p < to; ++p)
        for (const MergedRecord& record : polls[p])
            FoldRecord(totals, seed, record);
    return totals;
}

uid_t OwnerOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// An early copy made to look newer than every store since: were it taken up, the totals
// would go back to what they were when it was copied.
std::string Doctored(const std::string& copy)
{
    std::optional<DataSetBlock> block = testsupport::ReadBlock(copy);
    if (!block)
        return "";
    StoreStamp stamp = ReadStoreStamp(*block);
    stamp.Generation += 1'000'000;
    WriteStoreStamp(*block, stamp);
    return BlockBytes(*block);
}

class OwnFilesTest : public ::testing::TestWithParam<OwnFilesCase> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "playing the web server's account needs root and setpriv";
        ASSERT_EQ(::chown(m_files.data.c_str(), 0, kWebServerId), 0);
        ASSERT_EQ(::chmod(m_files.data.c_str(), kInstalledMode), 0);
        fs::create_directory(m_stash);
        ASSERT_EQ(::chown(m_stash.c_str(), kWebServerId, kWebServerId), 0);
        if (GetParam().committed)
            WriteCommittedSet(m_files, CommittedSet());
        ASSERT_NE(m_simulator.Port(), 0);
        ServiceSettings settings;
        settings.port = m_simulator.Port();
        WriteSettings(m_files, settings);
    }

    static int AsWebServer(std::vector<std::string> command) { return RunAsAccount(kWebServer, std::move(command)); }
    std::string Stash(const std::string& name) const { return (m_stash / name).string(); }
    std::string Stored() const { return m_files.DataFile(GetParam().stored.front()); }

    std::size_t CompletePollCount() { return CompletePolls(m_simulator.ReadLedger().Merged()).size(); }
    void AwaitPolls(std::size_t count)
    {
        ASSERT_TRUE(WaitUntil([&] { return CompletePollCount() >= count; }, kStartLimit))
            << "the service did not poll " << count << " times";
    }

    // The account copies the service's files, as a reader of the directory may; the copy
    // of the set is doctored to look newer, ready to be put back.
    void CopyEarly()
    {
        for (const std::string& name : GetParam().stored)
            ASSERT_EQ(AsWebServer({"/bin/cp", m_files.DataFile(name), Stash(name)}), 0) << name;
        const std::string doctored = Doctored(Stash(GetParam().stored.front()));
        ASSERT_FALSE(doctored.empty());
        testsupport::WriteFile(Stash("planted"), doctored);
        ASSERT_EQ(::chmod(Stash("planted").c_str(), 0644), 0);
        m_planted = doctored;
    }

    // Deleting, renaming over and writing into the service's files all fail: the sticky bit
    // and the files' mode keep the account out.
    void ExpectTheServiceFilesResist()
    {
        for (const std::string& name : GetParam().stored) {
            const std::string path = m_files.DataFile(name);
            EXPECT_NE(AsWebServer({"/bin/rm", "-f", path}), 0) << name << " deleted";
            EXPECT_NE(AsWebServer({"/bin/mv", "-f", Stash("planted"), path}), 0) << name << " renamed over";
            EXPECT_NE(AsWebServer({"/bin/cp", Stash("planted"), path}), 0) << name << " written over";
            EXPECT_EQ(OwnerOf(path), 0u) << name;
        }
    }

    void PlantAtFreeNames()
    {
        for (const std::string& name : GetParam().free) {
            ASSERT_FALSE(fs::exists(fs::symlink_status(m_files.DataFile(name)))) << name << " is not free";
            ASSERT_EQ(AsWebServer({"/bin/cp", Stash("planted"), m_files.DataFile(name)}), 0) << name;
        }
    }

    // The totals stored at the stop: those of the polls up to `to`, perhaps without the last
    // one (in flight at the stop), on top of `from`; `from` then holds them.
    void ExpectStoredTotals(DataSetBlock& from, std::size_t firstPoll, std::size_t& polls)
    {
        const Ledger ledger = m_simulator.ReadLedger();
        const auto complete = CompletePolls(ledger.Merged());
        polls = complete.size();
        for (const std::string& name : GetParam().stored) {
            const std::optional<DataSetBlock> stored = ReadBlock(m_files.DataFile(name));
            ASSERT_TRUE(stored.has_value()) << name << " is gone";
            EXPECT_EQ(OwnerOf(m_files.DataFile(name)), 0u) << name;
            const DataSetBlock all = Folded(from, ledger.seed, complete, firstPoll, polls);
            const DataSetBlock allButLast = Folded(from, ledger.seed, complete, firstPoll, polls - 1);
            ASSERT_TRUE(SameTotals(*stored, all) || SameTotals(*stored, allButLast))
                << name << " holds neither the totals of every poll nor of all but the last";
        }
        from = *ReadBlock(Stored());
    }

    // Wherever the account's copies are now, they are as it put them and still its own.
    void ExpectThePlantedCopiesWhole()
    {
        for (const std::string& name : GetParam().free) {
            std::string path = m_files.DataFile(name);
            if (OwnerOf(path) != kWebServerId)
                path += ".foreign";
            EXPECT_TRUE(testsupport::ReadFile(path) == m_planted) << path << " is not the copy the account put there";
            EXPECT_EQ(OwnerOf(path), kWebServerId) << path;
        }
    }

    ServiceFiles m_files;
    fs::path m_stash = m_files.dir.Path() / "stash";
    Simulator m_simulator;
    std::string m_planted;
};

TEST_P(OwnFilesTest, TheWebServersAccountCannotRollTheTotalsBack)
{
    DataSetBlock totals = GetParam().committed ? CommittedSet() : DataSetBlock{};
    std::size_t polls = 0;
    {
        ServiceProcess service(m_files);
        AwaitPolls(kPollsPerStep);
        CopyEarly();
        AwaitPolls(2 * kPollsPerStep);
        ExpectTheServiceFilesResist();
        StopCleanly(service);
    }
    ExpectStoredTotals(totals, 0, polls);
    PlantAtFreeNames();
    if (HasFailure())
        return;

    NotifySocket notify(m_files.dir.File("notify"));
    ASSERT_TRUE(notify.IsOpen());
    ServiceProcess service(m_files, {.environment = {"NOTIFY_SOCKET=" + m_files.dir.File("notify")}});
    // The copies are not taken up at the start, and the state line says so; a removal of
    // the name moves the copy there aside.
    const std::string ready = notify.WaitFor("READY=1", kStartLimit);
    EXPECT_EQ(ready.find("sticky"), std::string::npos) << ready;
    const std::string fate = GetParam().committed ? " belonged to another account, moved to "
                                                  : " belongs to another account, not read";
    EXPECT_FALSE(notify.WaitFor(fate, kStartLimit).empty()) << "the state line never named a planted copy";
    const std::size_t restartedAt = polls;
    AwaitPolls(polls + 2 * kPollsPerStep);
    ExpectTheServiceFilesResist();
    StopCleanly(service);

    ExpectStoredTotals(totals, restartedAt, polls);
    ExpectThePlantedCopiesWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, OwnFilesTest,
    ::testing::Values(
        // A young set lives in the temporary file; the committed files' names are free.
        OwnFilesCase{"YoungSet", false, {kTemporaryFile}, {kDataFile, kBackupFile}},
        // A committed set lives in the data file and the backup; the temporary file's name is free.
        OwnFilesCase{"CommittedSet", true, {kDataFile, kBackupFile}, {kTemporaryFile}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace e2e
