// The exchange history: one entry appended to the wanted section, every other byte of the
// file kept, and a file that is old or new after any failure, never cut off.

#include "dataset/DurDataSet.h"
#include "platform/testing/ClockControl.h"

#include "outputs/HistoryWriter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

// The clock value SetUp fixes for every test, so each recorded entry carries the constant kDate
// below and the expected texts can be written out in full.
constexpr std::int64_t kNow = 1136073600;
// Block.Started of each set that MakeSet builds; it reappears as the DURid attribute of every
// entry, and that is what tells entries of different sets apart in the duplicate test.
constexpr std::int32_t kStarted = 1104537600;
// "Date" of an entry recorded at kNow: 100 ns intervals since 0001-01-01.
const std::string kDate = "632716704000000000";

// The attributes after the element name, for an entry of the standard set below.
std::string Attributes(const std::string& mot, const std::string& serial)
{
    // Builds everything after the element name of an entry written under this fixture: DURid from
    // kStarted, fixed NodeType and Name, Date from the fixed clock, an empty POT, MOT and SerialNo
    // as given, then a self-closing end and CRLF. Callers put "<XCHG-" and the component in front
    // of it and the rest of the section after it.
    return " DURid=\"1104537600\" NodeType=\"XCHG\" Name=\"autodetect\" Date=\"" + kDate + "\" POT=\"\" MOT=\"" + mot +
           "\" SerialNo=\"" + serial + "\"/>\r\n";
}

// MOT for MakeSet's defaults is MT in seconds times 1000 plus MTms: 1800 * 1000 + 500 = 1800500,
// printed with six decimals.
const std::string kMot = "1800500.000000";

// The three outcomes RecordExchange reports. Unavailable leaves the file exactly as it was. Failed
// is what a broken read of the history gives below.
constexpr auto kRecorded = CDurDataSet::HistoryResult::Recorded;
constexpr auto kUnavailable = CDurDataSet::HistoryResult::Unavailable;
constexpr auto kFailed = CDurDataSet::HistoryResult::Failed;

// One placement scenario: the file text before, the section, component and serial passed to
// RecordExchange, the MT and MTms that make up MOT, and the whole file text expected afterwards.
struct AppendCase {
    const char* name;
    std::string before;
    std::string section;
    std::string component;
    std::string serial;
    std::int32_t mt;
    std::uint32_t mtms;
    std::string after;
};

class HistoryWriterTest : public ::testing::Test {
protected:
    // The time is fixed before any set is made, so Date never depends on when the test runs.
    void SetUp() override { platform::FixTime(kNow); }
    void TearDown() override
    {
        // Faults are cleared first. Otherwise a test that stopped at a failed ASSERT after Inject
        // would leave a fault armed for the file operations of the next test.
        m_faults.Clear();
        platform::UseSystemTime();
    }

    // Each set keeps its data, backup and temporary files and the history in this test's own
    // directory, and it records through the shared m_history. Started, MT and MTms are set because
    // they become the DURid and MOT of each entry.
    CDurDataSet MakeSet(std::int32_t mt = 1800, std::uint32_t mtms = 500) const
    {
        CDurDataSet set("123456", "00-0A-1B-2C-3D-4E#08070605-04030201", m_dir.File("DURdat.bin"),
                        m_dir.File("DURdat.bak"), m_dir.File("$DURtmp.bin"), History());
        set.SetExchangeHistory(&m_history);
        set.Block.Started = kStarted;
        set.Block.System.MT = mt;
        set.Block.System.MTms = mtms;
        return set;
    }
    std::string History() const { return m_dir.File("DURrpl.xml"); }

    testsupport::TempDir m_dir;
    testsupport::FileFaults m_faults;
    // Stateless: the sets of a const fixture record through it.
    mutable HistoryWriter m_history;
};

const std::string kDeclared = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                              "<!-- exchanges of this installation -->\r\n"
                              "<DURrpl>\r\n"
                              "  <Robot>\r\n"
                              "    <XCHG-Robot DURid=\"1\" Name=\"by hand\" SerialNo=\"1\"/>\r\n"
                              "    <!-- entered by service -->\r\n"
                              "  </Robot>\r\n"
                              "  <Cabinet>\r\n"
                              "    <XCHG-IOB3 DURid=\"1\" SerialNo=\"x\"/>\r\n"
                              "  </Cabinet>\r\n"
                              "</DURrpl>\r\n";

TEST_F(HistoryWriterTest, AppendsOneEntryAndKeepsEveryOtherByte)
{
    // In every case the entry goes just before the markup that follows the section's last child,
    // or before its end tag. Whitespace already there stays in front of the new entry, and the
    // entry's own CRLF comes before what follows. A self-closing section becomes a start tag, CRLF
    // and end tag. Only the first section of that name directly under the root is used. The serial
    // is escaped, while the component name goes in unchanged.
    const AppendCase cases[] = {
        {"the documented example line",
         "<DURrpl>\r\n<Robot>\r\n</Robot>\r\n<Cabinet/>\r\n</DURrpl>\r\n", "Robot", "Robot", "123457", 1800, 500,
         "<DURrpl>\r\n<Robot>\r\n<XCHG-Robot DURid=\"1104537600\" NodeType=\"XCHG\" Name=\"autodetect\" "
         "Date=\"632716704000000000\" POT=\"\" MOT=\"1800500.000000\" SerialNo=\"123457\"/>\r\n"
         "</Robot>\r\n<Cabinet/>\r\n</DURrpl>\r\n"},
        {"single-tag section expanded", "<DURrpl><Cabinet/></DURrpl>", "Cabinet", "Cabinet", "C1", 1800, 500,
         "<DURrpl><Cabinet>\r\n<XCHG-Cabinet" + Attributes(kMot, "C1") + "</Cabinet></DURrpl>"},
        {"indented file: after the last entry, before the comment that follows it", kDeclared, "Robot", "Robot",
         "123457", 1800, 500,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
         "<!-- exchanges of this installation -->\r\n"
         "<DURrpl>\r\n"
         "  <Robot>\r\n"
         "    <XCHG-Robot DURid=\"1\" Name=\"by hand\" SerialNo=\"1\"/>\r\n"
         "    <XCHG-Robot" + Attributes(kMot, "123457") +
         "<!-- entered by service -->\r\n"
         "  </Robot>\r\n"
         "  <Cabinet>\r\n"
         "    <XCHG-IOB3 DURid=\"1\" SerialNo=\"x\"/>\r\n"
         "  </Cabinet>\r\n"
         "</DURrpl>\r\n"},
        {"indented file: last entry of the cabinet before the indented end tag", kDeclared, "Cabinet", "IOB3",
         "08070605-04030202", 1800, 500,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
         "<!-- exchanges of this installation -->\r\n"
         "<DURrpl>\r\n"
         "  <Robot>\r\n"
         "    <XCHG-Robot DURid=\"1\" Name=\"by hand\" SerialNo=\"1\"/>\r\n"
         "    <!-- entered by service -->\r\n"
         "  </Robot>\r\n"
         "  <Cabinet>\r\n"
         "    <XCHG-IOB3 DURid=\"1\" SerialNo=\"x\"/>\r\n"
         "  <XCHG-IOB3" + Attributes(kMot, "08070605-04030202") +
         "</Cabinet>\r\n"
         "</DURrpl>\r\n"},
        {"serial escaped as an attribute value", "<h><Robot/></h>", "Robot", "Robot", "a\"b&c<d>e'f", 1800, 500,
         "<h><Robot>\r\n<XCHG-Robot" + Attributes(kMot, "a&quot;b&amp;c&lt;d&gt;e&apos;f") + "</Robot></h>"},
        {"MT of -1 counts as 4294967295 seconds", "<h><Robot/></h>", "Robot", "Robot", "1", -1, 0,
         "<h><Robot>\r\n<XCHG-Robot" + Attributes("4294967295000.000000", "1") + "</Robot></h>"},
        {"milliseconds at their largest", "<h><Robot/></h>", "Robot", "Robot", "1", 0, 4294967295u,
         "<h><Robot>\r\n<XCHG-Robot" + Attributes("4294967295.000000", "1") + "</Robot></h>"},
        {"two Robot sections: always the first", "<h><Robot><e/></Robot><Robot/></h>", "Robot", "Robot", "2", 1800,
         500, "<h><Robot><e/><XCHG-Robot" + Attributes(kMot, "2") + "</Robot><Robot/></h>"},
        {"network adapter entry name keeps its space", "<h><Cabinet></Cabinet></h>", "Cabinet", "Network Adapter",
         "00-0A-1B-2C-3D-4F", 1800, 500,
         "<h><Cabinet><XCHG-Network Adapter" + Attributes(kMot, "00-0A-1B-2C-3D-4F") + "</Cabinet></h>"},
    };
    // Each case writes its own starting file and builds a fresh set, so no entry from an earlier
    // case is there to be matched as a duplicate.
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(History(), c.before);
        CDurDataSet set = MakeSet(c.mt, c.mtms);
        EXPECT_EQ(set.RecordExchange(c.section, c.component, c.serial), kRecorded);
        // The comparison is byte for byte, so line breaks, indentation, the declaration and the
        // comments must all come through untouched.
        EXPECT_EQ(testsupport::ReadFile(History()), c.after);
    }
}

TEST_F(HistoryWriterTest, SeveralEntriesFollowEachOtherInCallOrder)
{
    // Robot is written last yet lands in the Robot section, which comes first in the file; inside
    // Cabinet the two entries stand in call order.
    testsupport::WriteFile(History(), "<h>\r\n<Robot/>\r\n<Cabinet/>\r\n</h>\r\n");
    CDurDataSet set = MakeSet();
    ASSERT_EQ(set.RecordExchange("Cabinet", "Network Adapter", "N"), kRecorded);
    ASSERT_EQ(set.RecordExchange("Cabinet", "IOB3", "I"), kRecorded);
    ASSERT_EQ(set.RecordExchange("Robot", "Robot", "R"), kRecorded);
    EXPECT_EQ(testsupport::ReadFile(History()), "<h>\r\n<Robot>\r\n<XCHG-Robot" + Attributes(kMot, "R") +
                                                    "</Robot>\r\n<Cabinet>\r\n<XCHG-Network Adapter" +
                                                    Attributes(kMot, "N") + "<XCHG-IOB3" + Attributes(kMot, "I") +
                                                    "</Cabinet>\r\n</h>\r\n");
}

// A commit that is tried again after a failure asks for the same entries once more: each
// stands in the history once, while a different set or serial is an entry of its own.
TEST_F(HistoryWriterTest, TheSameEntryOfTheSameSetIsRecordedOnce)
{
    testsupport::WriteFile(History(), "<h><Robot/></h>");
    CDurDataSet set = MakeSet();
    // The first call adds the one entry, and its text is kept to compare against.
    ASSERT_EQ(set.RecordExchange("Robot", "Robot", "R"), kRecorded);
    const std::string once = testsupport::ReadFile(History());
    // A second identical call still reports Recorded, but the file must stay byte for byte as it
    // was.
    EXPECT_EQ(set.RecordExchange("Robot", "Robot", "R"), kRecorded);
    EXPECT_EQ(testsupport::ReadFile(History()), once);

    // A new serial from the same set adds an entry. So does the same serial from a set whose
    // Started, and therefore DURid, is kStarted + 1. That gives 1 + 1 + 1 = 3 entries.
    EXPECT_EQ(set.RecordExchange("Robot", "Robot", "S"), kRecorded);
    CDurDataSet later = MakeSet();
    later.Block.Started = kStarted + 1;
    EXPECT_EQ(later.RecordExchange("Robot", "Robot", "R"), kRecorded);
    const std::string text = testsupport::ReadFile(History());
    std::size_t entries = 0;
    // Searching again from one past each hit counts every "<XCHG-Robot" exactly once.
    for (std::size_t at = text.find("<XCHG-Robot"); at != std::string::npos; at = text.find("<XCHG-Robot", at + 1))
        ++entries;
    EXPECT_EQ(entries, 3u);
}

struct RefusedCase {
    const char* name;
    std::optional<std::string> content; // none: no file
};

TEST_F(HistoryWriterTest, RecordsNothingWithoutAFileRootAndSection)
{
    // The explicit lengths keep the zero bytes inside the strings: 1 + 15 = 16 and 15 + 1 + 4 =
    // 20. In the size case, the 11 bytes of "<h><Robot/>", the kLargestHistory - 14 spaces and the
    // 4 bytes of "</h>" add up to kLargestHistory + 1.
    const RefusedCase cases[] = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"zero byte first", std::string("\0<h><Robot/></h>", 16)},
        {"not parsable", "<h><Robot></h>"},
        {"only a comment", "<!-- nothing -->"},
        {"root is a single tag", "<Robot/>"},
        {"no such section", "<h><Cabinet/></h>"},
        {"section only below another element", "<h><x><Robot/></x></h>"},
        {"section name is case-sensitive", "<h><robot/></h>"},
        // The editor would lose what follows the zero byte.
        {"a zero byte in the text", std::string("<h><Robot/></h>\0tail", 20)},
        {"one byte over the size bound", "<h><Robot/>" + std::string(kLargestHistory - 14, ' ') + "</h>"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed, so that "no file" really has none.
        std::filesystem::remove(History());
        if (c.content)
            testsupport::WriteFile(History(), *c.content);
        CDurDataSet set = MakeSet();
        EXPECT_EQ(set.RecordExchange("Robot", "Robot", "1"), kUnavailable);
        // Unavailable must never create a history, and it must never delete or change one that is
        // already there.
        ASSERT_EQ(std::filesystem::exists(History()), c.content.has_value());
        if (c.content) {
            EXPECT_EQ(testsupport::ReadFile(History()), *c.content);
        }
    }
}

// Operations 1 and 2 of an append open and read the history.
TEST_F(HistoryWriterTest, AFailedReadRecordsNothing)
{
    // Each failure is injected alone. Failed, not Unavailable, separates a broken read from a
    // missing or unusable file, and the file must come out unchanged.
    for (const int failAt : {1, 2}) {
        SCOPED_TRACE(failAt);
        testsupport::WriteFile(History(), kDeclared);
        CDurDataSet set = MakeSet();
        m_faults.Inject({failAt, false});
        EXPECT_EQ(set.RecordExchange("Robot", "Robot", "1"), kFailed);
        m_faults.Clear();
        EXPECT_EQ(testsupport::ReadFile(History()), kDeclared);
    }
}

// Every file operation of an append is made to fail in turn, once alone and once with all
// that follow it (a crash at that point): the history is the old one or the new one.
TEST_F(HistoryWriterTest, AFailureAtAnyPointLeavesTheOldOrTheNewHistory)
{
    const std::string before = kDeclared;
    testsupport::WriteFile(History(), before);
    CDurDataSet reference = MakeSet();
    // One undisturbed run gives the exact new history that each faulted run may end with.
    ASSERT_EQ(reference.RecordExchange("Robot", "Robot", "123457"), kRecorded);
    const std::string after = testsupport::ReadFile(History());

    // With persistent false only operation failAt fails; with true it and every operation after it
    // fail, as if the process had stopped there.
    for (const bool persistent : {false, true}) {
        const int completedAt = testsupport::ForEachFileFault(100, [&](int failAt) {
            SCOPED_TRACE(::testing::Message() << "operation " << failAt << (persistent ? " and after" : " alone"));
            testsupport::WriteFile(History(), before);
            CDurDataSet set = MakeSet();
            m_faults.Inject({failAt, persistent});
            const CDurDataSet::HistoryResult result = set.RecordExchange("Robot", "Robot", "123457");
            // The fault only took effect if the append made at least failAt file operations.
            const bool reached = m_faults.Counted() >= failAt;
            m_faults.Clear();

            const std::string now = testsupport::ReadFile(History());
            EXPECT_TRUE(now == before || now == after) << now;
            // Recorded is a promise: the entry is in the file for good.
            EXPECT_EQ(result == kRecorded, !reached);
            if (result == kRecorded) {
                EXPECT_EQ(now, after);
            }
            // No temporary is left beside the history.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                                    std::filesystem::directory_iterator()),
                      1);
            // A fault numbered beyond the last operation changes nothing, so the append must have
            // gone through in full.
            if (!reached) {
                EXPECT_EQ(now, after);
            }
            // The callback reports whether the append finished before it reached operation failAt.
            return !reached;
        });
        EXPECT_GT(completedAt, 0);
    }
}

} // namespace
