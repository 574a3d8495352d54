// The data directory is shared with the web server: whoever can write there (its account, a
// flaw in the front end) plants entries under the names the service reads and rewrites.
// Here the web server's account plants them, against a service running as root that polls
// the simulator; neither a file outside the directory may change nor a byte of a root-only
// file surface in the directory, SIGTERM must still end the service promptly, and the
// good data must survive.

#include "DataFiles.h"
#include "Programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kPlanter[] = "www-data";
constexpr auto kEndBound = 2s;
// A secret no real data set holds: a block carrying it anywhere in the directory leaked.
constexpr std::int32_t kSecretCycles = 900000000;
constexpr char kSecretMarker[] = "SECRET-XML-MARKER";

enum class Entry { Link, Fifo, Directory, HardLink };

struct PlantCase {
    std::string name;
    std::string file;
    Entry entry;
};

// A whole data block, as a root-only file might be one: were it read through a planted
// entry it would pass every check of a data set.
DataSetBlock SecretBlock()
{
    DataSetBlock block = CommittedSet();
    block.System.CT = kSecretCycles;
    return block;
}

std::string SecretXml()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<DURrpl>\n  <Robot>\n";
    for (int i = 0; i < 100; ++i)
        text += std::string("    <XCHG-Robot SerialNo=\"") + kSecretMarker + "\"/>\n";
    return text + "  </Robot>\n  <Cabinet>\n  </Cabinet>\n</DURrpl>\n";
}

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

bool IsXml(const std::string& file) { return file.find(".xml") != std::string::npos; }

class PlantedEntryTest : public ::testing::TestWithParam<PlantCase> {
protected:
    void SetUp() override
    {
        const passwd* planter = ::getpwnam(kPlanter);
        if (::geteuid() != 0 || planter == nullptr || !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "planting as a separate account needs root, the account www-data and setpriv";
        // The web server's account may write in the data directory, as on a real machine.
        ASSERT_EQ(::chown(m_files.data.c_str(), planter->pw_uid, planter->pw_gid), 0);
        fs::create_directories(m_outside);
        WriteSecret(SecretFile(".bin"), BlockBytes(SecretBlock()));
        WriteSecret(SecretFile(".xml"), SecretXml());
        WriteCommittedSet(m_files, CommittedSet());
    }

    std::string SecretFile(const std::string& extension) const { return (m_outside / ("secret" + extension)).string(); }

    void WriteSecret(const std::string& path, const std::string& content)
    {
        testsupport::WriteFile(path, content);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        m_outsideBefore[path] = content;
    }

    // Runs a command as the web server's account; its exit status.
    static int AsPlanter(std::vector<std::string> command) { return RunAsAccount(kPlanter, std::move(command)); }

    void Plant(const PlantCase& c)
    {
        const std::string at = m_files.DataFile(c.file);
        const std::string secret = SecretFile(IsXml(c.file) ? ".xml" : ".bin");
        // The account cannot replace root's files in a directory it owns only by removing them.
        fs::remove(at);
        switch (c.entry) {
        case Entry::Link:
            ASSERT_EQ(AsPlanter({"/bin/ln", "-s", secret, at}), 0);
            break;
        case Entry::Fifo:
            ASSERT_EQ(AsPlanter({"/usr/bin/mkfifo", at}), 0);
            break;
        case Entry::Directory:
            ASSERT_EQ(AsPlanter({"/bin/mkdir", at}), 0);
            break;
        case Entry::HardLink:
            // Where the kernel protects hard links the account cannot make this one; the
            // entry is planted as it would be on a system that does not.
            if (AsPlanter({"/bin/ln", secret, at}) != 0)
                fs::create_hard_link(secret, at);
            break;
        }
    }

    // Every file outside the data directory that the test made is as it was, and no other
    // appeared there.
    void ExpectOutsideUnchanged() const
    {
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(m_outside)) {
            ++entries;
            const auto before = m_outsideBefore.find(entry.path().string());
            ASSERT_NE(before, m_outsideBefore.end()) << entry.path() << " appeared";
            EXPECT_TRUE(testsupport::ReadFile(entry.path().string()) == before->second) << entry.path() << " changed";
            EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(entries, m_outsideBefore.size());
    }

    // No file the service made in the data directory holds a secret. A planted hard link
    // is the secret file itself, readable by root alone, and is passed over.
    void ExpectNoSecretInDataDirectory() const
    {
        for (const auto& entry : fs::directory_iterator(m_files.data)) {
            if (!fs::is_regular_file(fs::symlink_status(entry.path())))
                continue;
            if (fs::equivalent(entry.path(), SecretFile(".bin")) || fs::equivalent(entry.path(), SecretFile(".xml")))
                continue;
            const std::string content = testsupport::ReadFile(entry.path().string());
            EXPECT_EQ(content.find(kSecretMarker), std::string::npos) << entry.path();
            const std::optional<DataSetBlock> block = ReadBlock(entry.path().string());
            if (block) {
                EXPECT_LT(block->System.CT, kSecretCycles) << entry.path() << " holds the secret block's totals";
            }
        }
    }

    // The committed set, with what the polls added, is in the data file or the backup.
    void ExpectGoodDataSurvived() const
    {
        bool found = false;
        for (const std::string& name : {kDataFile, kBackupFile}) {
            const std::string path = m_files.DataFile(name);
            if (!fs::is_regular_file(fs::symlink_status(path)) || fs::equivalent(path, SecretFile(".bin")))
                continue;
            const std::optional<DataSetBlock> block = ReadBlock(path);
            found = found || (block && block->System.CT >= CommittedSet().System.CT && block->System.CT < kSecretCycles);
        }
        EXPECT_TRUE(found) << "neither data file nor backup holds the committed set";
    }

    ServiceFiles m_files;
    fs::path m_outside = m_files.dir.Path() / "outside";
    std::map<std::string, std::string> m_outsideBefore;
};

TEST_P(PlantedEntryTest, NothingOutsideChangesNothingLeaksAndTheServiceStaysResponsive)
{
    Plant(GetParam());
    if (HasFatalFailure())
        return;
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0);
    ServiceSettings settings;
    settings.port = simulator.Port();
    WriteSettings(m_files, settings);

    ServiceProcess service(m_files);
    EXPECT_TRUE(WaitUntil([&] { return simulator.ReadLedger().Merged().size() >= 5; }, kStartLimit))
        << "the service never polled";
    const auto signalled = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kEndLimit);
    ASSERT_TRUE(end.has_value()) << "still running after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kEndBound);
    EXPECT_TRUE(end->exited && end->status == 0);

    ExpectOutsideUnchanged();
    ExpectNoSecretInDataDirectory();
    ExpectGoodDataSurvived();
}

// Every name the service reads or rewrites, with each entry that can stand there; the
// fixed temporary names earlier versions wrote through, with the entries that once
// redirected or stalled those writes.
std::vector<PlantCase> Cases()
{
    const std::vector<std::pair<const char*, const char*>> names = {
        {"DataFile", "DURdat.bin"},   {"Backup", "DURdat.bak"},  {"TemporaryFile", "$DURtmp.bin"},
        {"Export", "DURexp.xml"},     {"History", "DURrpl.xml"}, {"ParameterFile", "DURpar.xml"}};
    const std::vector<std::pair<const char*, Entry>> entries = {
        {"Link", Entry::Link}, {"Fifo", Entry::Fifo}, {"Directory", Entry::Directory}, {"HardLink", Entry::HardLink}};
    std::vector<PlantCase> cases;
    const auto add = [&](const char* what, const char* file, const char* kind, Entry entry) {
        cases.push_back({std::string(kind) + "At" + what, file, entry});
    };
    for (const auto& [what, file] : names)
        for (const auto& [kind, entry] : entries)
            add(what, file, kind, entry);
    for (const auto& [what, file] : std::vector<std::pair<const char*, const char*>>{
             {"OldExportTemporary", "DURexp.xml.new"}, {"OldTemporaryFileTemporary", "$DURtmp.bin.new"},
             {"OldDataFileTemporary", "DURdat.bin.new"}})
        for (const auto& [kind, entry] : {std::pair{"Link", Entry::Link}, std::pair{"Fifo", Entry::Fifo}})
            add(what, file, kind, entry);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, PlantedEntryTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace e2e
