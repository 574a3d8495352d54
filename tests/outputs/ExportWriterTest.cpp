// The export file as the web front end reads it: its exact bytes, its values, and that a
// rewrite never leaves a torn or mixed file behind.

#include "dataset/DurDataSet.h"
#include "outputs/ExportWriter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/FileFaults.h"
#include "tests/support/PrintfFixed.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextLines.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace {

using testsupport::PrintfFixed;

// The clock value FixTime sets for every export; it is written verbatim as the Timestamp element.
constexpr std::int64_t kWriteTime = 1136073600;
constexpr int kFirstAxisLine = 14; // 0-based index of the "AXIS-01" line
// Start tag, MxT, MSG-A and end tag; the document therefore has 14 + 6 × 4 + 2 = 40 lines.
constexpr int kLinesPerAxis = 4;

// The values of the reference document; every axis as axis 1.
CDurDataSet ReferenceSet()
{
    // CabinetSerial is left empty so the reference document shows its single-tag form.
    CDurDataSet set;
    DataSetBlock& b = set.Block;
    b.Started = 1104537600;
    StoreSerialField(b.RobotSerial, "123456");
    StoreSerialField(b.CabinetSerial, "");
    b.System.PWUDCOT = 5;
    b.System.PWUOT = 7;
    b.System.CT = 3600;
    b.System.CTms = 250;
    b.System.MT = 1800;
    b.System.MTms = 500;
    b.System.ES = 1;
    b.System.QS = 2;
    b.System.TES2QS = 4;
    // Only M01 of MSG-R is non-zero.
    b.System.MSG_R[0] = 3;
    // All axes are alike, so ReferenceAxisLines can build all six from one pattern.
    for (AxisRecord& a : b.Axes) {
        a.SRVOT = 11;
        a.SRVCT = 12;
        a.MT = 1700;
        a.MTms = 20;
        a.MRS_V = 1.5;
        a.MRS_T = 1700.0;
        a.MRA_V = 0.25;
        a.MRA_T = 1700.0;
        a.MTq_V = 2.125;
        a.MTq_T = 1700.0;
        // Negative, so the sign must survive formatting.
        a.MTP = -7.5;
        a.MxT[0] = 10.0;
        a.MxT[1] = 20.5;
        a.MxT[2] = 0.0;
        // Gear and bearing code 11 select the ZF94 and cross-roller attributes; TE and FE appear
        // as TEUT and AFE.
        a.GTYPE = 11;
        a.TE = 40.0;
        a.TEOT = 60.0;
        a.BTYPE = 11;
        a.FE = 1.0;
        a.RFE = 2.0;
        a.SBD = 0.5;
        a.AR = 9;
    }
    return set;
}

// Twenty attributes, each with a leading space, so it follows a Count attribute directly.
const char* const kZeroMessages = " M01=\"0\" M02=\"0\" M03=\"0\" M04=\"0\" M05=\"0\" M06=\"0\" M07=\"0\" M08=\"0\" M09=\"0\""
                                  " M10=\"0\" M11=\"0\" M12=\"0\" M13=\"0\" M14=\"0\" M15=\"0\" M16=\"0\" M17=\"0\""
                                  " M18=\"0\" M19=\"0\" M20=\"0\"";

// Attributes in the exact order the writer emits; the gear and bearing text sits between MTP and
// SBD, and AT and OTE are fixed because ReferenceSet never sets AxisAT or AxisOTE.
std::string AxisStartTag(const std::string& nn, const std::string& gearAndBearing)
{
    return "<AXIS-" + nn +
           " SRVOT=\"11\" SRVCT=\"12\" MT=\"1700\" MTms=\"20\" MRS-V=\"1.500\" MRS-T=\"1700.000\" MRA-V=\"0.250\""
           " MRA-T=\"1700.000\" MTq-V=\"2.125\" MTq-T=\"1700.000\" MTP=\"-7.500\"" +
           gearAndBearing + " SBD=\"0.500\" AR=\"9\" AT=\"0.0\" OTE=\"0\">";
}

const char* const kReferenceGearAndBearing =
    " GTYPE=\"ZF94\" TEOT=\"60.000000\" TEUT=\"40.000000\" BTYPE=\"BEAR-CROSSROLL\" AFE=\"1.000000\" RFE=\"2.000000\"";

// The four lines of axis n of the reference document.
std::string ReferenceAxisLines(int n)
{
    // Zero-padding by prefix holds only for axes 1 to 9; axis 3 gives "03".
    const std::string nn = "0" + std::to_string(n);
    std::string mxt = "<MxT-" + nn + " Count=\"3\" T01=\"10.000\" T02=\"20.500\" T03=\"0.000\"/>";
    std::string msg = "<MSG-A" + nn + " Count=\"20\"" + kZeroMessages + "/>";
    // Every line, the last included, ends in CRLF.
    return AxisStartTag(nn, kReferenceGearAndBearing) + "\r\n" + mxt + "\r\n" + msg + "\r\n</AXIS-" + nn + ">\r\n";
}

class ExportWriterTest : public ::testing::Test {
protected:
    // A fixed clock makes the Timestamp, and so the whole file, repeatable.
    void SetUp() override { platform::FixTime(kWriteTime); }
    void TearDown() override
    {
        // Injected failures are cleared first so none can reach later tests.
        m_faults.Clear();
        platform::UseSystemTime();
    }

    // Writes the set's export file and returns its bytes.
    std::string Export(const CDurDataSet& set, const std::string& name = "DURexp.xml")
    {
        // Writing the same name again overwrites the file, which the rewrite tests rely on.
        const std::string path = m_dir.File(name);
        // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT; the
        // file is read even after a failed write.
        EXPECT_TRUE(WriteExport(set.Block, path));
        return testsupport::ReadFile(path);
    }

    std::vector<std::string> ExportLines(const CDurDataSet& set) { return testsupport::Lines(Export(set), "\r\n"); }

    // Counts every entry in the temporary directory, so a temporary file left by the writer shows
    // up.
    std::size_t FilesInDir() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                                                      std::filesystem::directory_iterator()));
    }

    testsupport::TempDir m_dir;
    testsupport::FileFaults m_faults;
};

TEST_F(ExportWriterTest, ReferenceDocumentByteForByte)
{
    const std::string head = "<DUR-Record>\r\n"
                             "<SYSTEM>\r\n"
                             "<Timestamp>1136073600</Timestamp>\r\n"
                             "<Version>2.0.0.1</Version>\r\n"
                             "<Started>1104537600</Started>\r\n"
                             "<RobotSerial>123456</RobotSerial>\r\n"
                             "<RobotYOC>2002</RobotYOC>\r\n"
                             "<CabinetSerial/>\r\n"
                             "<CabinetYOC>2002</CabinetYOC>\r\n"
                             "</SYSTEM>\r\n"
                             "<ROBOT PWUDCOT=\"5\" PWUOT=\"7\" CT=\"3600\" CTms=\"250\" MT=\"1800\" MTms=\"500\" ES=\"1\""
                             " QS=\"2\" ERS=\"0\" ORS=\"0\" SCB=\"0\" TES2QS=\"4\" AT=\"0.0\" OTE=\"0\">\r\n"
                             "<MSG-R Count=\"20\" M01=\"3\" M02=\"0\" M03=\"0\" M04=\"0\" M05=\"0\" M06=\"0\" M07=\"0\""
                             " M08=\"0\" M09=\"0\" M10=\"0\" M11=\"0\" M12=\"0\" M13=\"0\" M14=\"0\" M15=\"0\" M16=\"0\""
                             " M17=\"0\" M18=\"0\" M19=\"0\" M20=\"0\"/>\r\n"
                             "</ROBOT>\r\n"
                             "<AXIS Count=\"6\">\r\n"
                             "<AXIS-01 SRVOT=\"11\" SRVCT=\"12\" MT=\"1700\" MTms=\"20\" MRS-V=\"1.500\""
                             " MRS-T=\"1700.000\" MRA-V=\"0.250\" MRA-T=\"1700.000\" MTq-V=\"2.125\" MTq-T=\"1700.000\""
                             " MTP=\"-7.500\" GTYPE=\"ZF94\" TEOT=\"60.000000\" TEUT=\"40.000000\""
                             " BTYPE=\"BEAR-CROSSROLL\" AFE=\"1.000000\" RFE=\"2.000000\" SBD=\"0.500\" AR=\"9\""
                             " AT=\"0.0\" OTE=\"0\">\r\n"
                             "<MxT-01 Count=\"3\" T01=\"10.000\" T02=\"20.500\" T03=\"0.000\"/>\r\n"
                             "<MSG-A01 Count=\"20\" M01=\"0\" M02=\"0\" M03=\"0\" M04=\"0\" M05=\"0\" M06=\"0\""
                             " M07=\"0\" M08=\"0\" M09=\"0\" M10=\"0\" M11=\"0\" M12=\"0\" M13=\"0\" M14=\"0\""
                             " M15=\"0\" M16=\"0\" M17=\"0\" M18=\"0\" M19=\"0\" M20=\"0\"/>\r\n"
                             "</AXIS-01>\r\n";
    const std::string tail = "</AXIS>\r\n</DUR-Record>\r\n";

    const std::string file = Export(ReferenceSet());

    // Asserted first so the substr calls below cannot start before the beginning of the file.
    ASSERT_GT(file.size(), head.size() + tail.size());
    EXPECT_EQ(file.substr(0, head.size()), head);
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    // Axes 2 to 6 follow in the same form, and nothing else lies between.
    std::string axes;
    for (int n = 1; n <= kAxisCount; ++n)
        axes += ReferenceAxisLines(n);
    // The head up to AXIS-01, then six generated axes, then the tail: axis 1 built by
    // ReferenceAxisLines must equal the hand-written one, and nothing extra may sit anywhere.
    EXPECT_EQ(file, head.substr(0, head.find("<AXIS-01")) + axes + tail);
}

// Each gear code against each bearing code, on an axis in the middle, so that a value
// taken from the wrong axis or group shows as well.
TEST_F(ExportWriterTest, GearAndBearingAttributesFollowTheirCodes)
{
    struct Group {
        std::int32_t code;
        const char* attributes;
    };
    // Codes 9 and 13, one on each side of the known gear codes, add no attributes; 10 writes TE
    // under its own name, while 11 and 12 write it as TEUT beside TEOT.
    const Group gears[] = {
        {9, ""},
        {10, " GTYPE=\"TEIJIN\" TE=\"40.000000\""},
        {11, " GTYPE=\"ZF94\" TEOT=\"60.000000\" TEUT=\"40.000000\""},
        {12, " GTYPE=\"ZF98\" TEOT=\"60.000000\" TEUT=\"40.000000\""},
        {13, ""},
    };
    // Bearing code 12 adds nothing.
    const Group bearings[] = {
        {10, " BTYPE=\"BEAR-BALLROLL\" FE=\"1.000000\""},
        {11, " BTYPE=\"BEAR-CROSSROLL\" AFE=\"1.000000\" RFE=\"2.000000\""},
        {12, ""},
    };
    // Axis 4: a value taken from a neighbouring axis would differ on one of the lines compared.
    constexpr int axis = 4;
    for (const Group& gear : gears) {
        for (const Group& bearing : bearings) {
            SCOPED_TRACE(testing::Message() << "GTYPE " << gear.code << ", BTYPE " << bearing.code);
            CDurDataSet set = ReferenceSet();
            set.Block.Axes[axis - 1].GTYPE = gear.code;
            set.Block.Axes[axis - 1].BTYPE = bearing.code;

            const std::vector<std::string> lines = ExportLines(set);

            // The line count stays the same whatever the codes.
            ASSERT_EQ(lines.size(), 40u);
            EXPECT_EQ(lines[kFirstAxisLine + (axis - 1) * kLinesPerAxis],
                      AxisStartTag("04", std::string(gear.attributes) + bearing.attributes));
            EXPECT_EQ(lines[kFirstAxisLine + (axis - 2) * kLinesPerAxis], AxisStartTag("03", kReferenceGearAndBearing));
        }
    }
}

// The serial texts are written as text: escaped, and an empty one as a single tag. A field
// without its terminating zero (as a damaged data file may bring) is read to its end only.
TEST_F(ExportWriterTest, SerialTextsAreEscapedAndEmptyOnesAreSingleTags)
{
    struct Case {
        std::string robot;
        std::string cabinet;
        const char* robotLine;
        const char* cabinetLine;
    };
    // Fills the whole field with no terminating zero.
    const std::string fullField(kSerialFieldSize, 'R');
    const std::string fullLine = "<RobotSerial>" + fullField + "</RobotSerial>";
    // Only & and < are escaped inside text; > is also escaped, but ' and " stay as they are.
    const Case cases[] = {
        {"", "", "<RobotSerial/>", "<CabinetSerial/>"},
        {"12&34<5", "00-0A-1B-2C-3D-4E#0807&0605<04030201", "<RobotSerial>12&amp;34&lt;5</RobotSerial>",
         "<CabinetSerial>00-0A-1B-2C-3D-4E#0807&amp;0605&lt;04030201</CabinetSerial>"},
        {"'\">", "x", "<RobotSerial>'\"&gt;</RobotSerial>", "<CabinetSerial>x</CabinetSerial>"},
        {fullField, "", fullLine.c_str(), "<CabinetSerial/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.robot + " / " + c.cabinet);
        CDurDataSet set = ReferenceSet();
        StoreSerialField(set.Block.CabinetSerial, c.cabinet);
        // memcpy writes every byte of the field, leaving no terminating zero.
        if (c.robot.size() == kSerialFieldSize)
            std::memcpy(set.Block.RobotSerial, c.robot.data(), kSerialFieldSize);
        else
            StoreSerialField(set.Block.RobotSerial, c.robot);

        const std::vector<std::string> lines = ExportLines(set);

        ASSERT_EQ(lines.size(), 40u);
        EXPECT_EQ(lines[5], c.robotLine);
        EXPECT_EQ(lines[7], c.cabinetLine);
    }
}

// Values the reference document leaves at zero, each distinct, so that a swapped field or
// axis shows; counters stored unsigned are written as signed 32-bit values.
TEST_F(ExportWriterTest, HeaderValuesCountersAndSignsLandOnTheirElements)
{
    CDurDataSet set = ReferenceSet();
    // One decimal: 3.14 gives "3.1".
    set.Block.AT = 3.14;
    set.Block.OTE = -2;
    // Written as a signed 32-bit value: all bits set give "-1".
    set.Block.System.CTms = 0xFFFFFFFFu;
    // The last MSG-R slot, M20, at the largest signed 32-bit value.
    set.Block.System.MSG_R[19] = 2147483647;
    for (int i = 0; i < kAxisCount; ++i) {
        // One decimal per axis: axis 1 holds 10.44 and is written "10.4".
        set.Block.AxisAT[i] = 10.0 * (i + 1) + 0.44;
        set.Block.AxisOTE[i] = 100 + i;
        // Each axis counts in a different slot, M01 on axis 1 through M06 on axis 6, so messages
        // swapped between axes would show.
        set.Block.Axes[i].MSG_A[i] = 1000 + i;
        // Rounds to three decimals but keeps its sign: "-0.000".
        set.Block.Axes[i].MTP = -0.0004;
    }

    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(Export(set)));
    ASSERT_TRUE(doc.FindNextElement("DUR-Record"));
    ASSERT_TRUE(doc.FindNextChild("ROBOT"));
    EXPECT_EQ(doc.GetChildAttribute("AT"), "3.1");
    EXPECT_EQ(doc.GetChildAttribute("OTE"), "-2");
    EXPECT_EQ(doc.GetChildAttribute("CTms"), "-1");
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindNextChild("MSG-R"));
    EXPECT_EQ(doc.GetChildAttribute("M20"), "2147483647");
    // Back at ROBOT's level so the AXIS search runs among the sections.
    ASSERT_TRUE(doc.LeaveElement());

    ASSERT_TRUE(doc.FindNextChild("AXIS"));
    ASSERT_TRUE(doc.EnterElement());
    for (int i = 0; i < kAxisCount; ++i) {
        const std::string n = std::to_string(i + 1);
        SCOPED_TRACE("axis " + n);
        ASSERT_TRUE(doc.FindNextChild(("AXIS-0" + n).c_str()));
        EXPECT_EQ(doc.GetChildAttribute("AT"), std::to_string(10 * (i + 1)) + ".4");
        EXPECT_EQ(doc.GetChildAttribute("OTE"), std::to_string(100 + i));
        EXPECT_EQ(doc.GetChildAttribute("MTP"), "-0.000");
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.FindNextChild(("MSG-A0" + n).c_str()));
        EXPECT_EQ(doc.GetChildAttribute(("M0" + n).c_str()), std::to_string(1000 + i));
        ASSERT_TRUE(doc.LeaveElement());
    }
}

TEST_F(ExportWriterTest, DocumentParsesBackWithItsStructure)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(Export(ReferenceSet())));
    ASSERT_TRUE(doc.FindNextElement("DUR-Record"));
    // A null name matches any element, so false means no second root.
    EXPECT_FALSE(doc.FindNextElement(nullptr)); // a single root

    std::vector<std::string> sections;
    while (doc.FindNextChild(nullptr))
        sections.push_back(doc.TagName(doc.GetChild()));
    EXPECT_EQ(sections, (std::vector<std::string>{"SYSTEM", "ROBOT", "AXIS"}));

    // After the loop the current child is the last one found, AXIS.
    ASSERT_EQ(doc.TagName(doc.GetChild()), "AXIS");
    EXPECT_EQ(doc.GetChildAttribute("Count"), "6");
    ASSERT_TRUE(doc.EnterElement());
    int axes = 0;
    while (doc.FindNextChild(nullptr)) {
        ++axes;
        const std::string nn = "0" + std::to_string(axes);
        SCOPED_TRACE("axis " + nn);
        EXPECT_EQ(doc.TagName(doc.GetChild()), "AXIS-" + nn);
        EXPECT_EQ(doc.GetChildAttribute("TEUT"), "40.000000");
        ASSERT_TRUE(doc.EnterElement());
        ASSERT_TRUE(doc.FindNextChild(nullptr));
        EXPECT_EQ(doc.TagName(doc.GetChild()), "MxT-" + nn);
        EXPECT_EQ(doc.GetChildAttribute("Count"), "3");
        EXPECT_EQ(doc.GetChildAttribute("T02"), "20.500");
        ASSERT_TRUE(doc.FindNextChild(nullptr));
        EXPECT_EQ(doc.TagName(doc.GetChild()), "MSG-A" + nn);
        EXPECT_EQ(doc.GetChildAttribute("Count"), "20");
        EXPECT_EQ(doc.GetChildAttribute("M20"), "0");
        // Each axis has exactly the two children MxT and MSG-A.
        EXPECT_FALSE(doc.FindNextChild(nullptr));
        ASSERT_TRUE(doc.LeaveElement());
    }
    EXPECT_EQ(axes, kAxisCount);
}

// Whatever a double holds, however long its text, the whole value is written and the
// document stays well formed around it.
TEST_F(ExportWriterTest, ExtremeDoublesAreWrittenWhole)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CDurDataSet set = ReferenceSet();
    // Axis 6, the last, so the OTE attribute written after these values is checked too.
    AxisRecord& a = set.Block.Axes[5];
    a.MRS_V = DBL_MAX;
    a.MRS_T = -DBL_MAX;
    a.MRA_V = inf;
    a.MRA_T = -inf;
    a.MTq_V = nan;
    a.MTq_T = std::numeric_limits<double>::denorm_min();
    a.TEOT = -DBL_MAX;
    a.TE = nan;
    a.FE = inf;
    set.Block.AxisAT[5] = DBL_MAX;

    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(Export(set)));
    ASSERT_TRUE(doc.FindNextElement("DUR-Record"));
    ASSERT_TRUE(doc.FindNextChild("AXIS"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindNextChild("AXIS-06"));
    // Fixed notation of DBL_MAX runs to over 300 digits, so the expected text comes from
    // PrintfFixed at the same precision.
    EXPECT_EQ(doc.GetChildAttribute("MRS-V"), PrintfFixed(DBL_MAX, 3));
    EXPECT_EQ(doc.GetChildAttribute("MRS-T"), PrintfFixed(-DBL_MAX, 3));
    EXPECT_EQ(doc.GetChildAttribute("MRA-V"), "inf");
    EXPECT_EQ(doc.GetChildAttribute("MRA-T"), "-inf");
    EXPECT_EQ(doc.GetChildAttribute("MTq-V"), PrintfFixed(nan, 3));
    // The smallest denormal rounds to zero at three decimals.
    EXPECT_EQ(doc.GetChildAttribute("MTq-T"), "0.000");
    EXPECT_EQ(doc.GetChildAttribute("TEOT"), PrintfFixed(-DBL_MAX, 6));
    // TEUT carries TE, here NaN, at six decimals.
    EXPECT_EQ(doc.GetChildAttribute("TEUT"), PrintfFixed(nan, 6));
    EXPECT_EQ(doc.GetChildAttribute("AFE"), "inf");
    EXPECT_EQ(doc.GetChildAttribute("AT"), PrintfFixed(DBL_MAX, 1));
    EXPECT_EQ(doc.GetChildAttribute("OTE"), "0"); // the last attribute, after them all
}

// The numbers must not follow the process locale: the front end reads full stops.
TEST_F(ExportWriterTest, NumbersIgnoreTheProcessLocale)
{
    // A numpunct with a comma for decimals and dots as thousands separators in groups of three.
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::string neutral = Export(ReferenceSet(), "neutral.xml");

    // Both the C++ global locale and, where installed, a comma-decimal C locale are changed, since
    // numbers may be formatted through either; the first C locale found is used.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    bool cLocaleChanged = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            cLocaleChanged = true;
            break;
        }
    }
    const std::string localised = Export(ReferenceSet(), "localised.xml");
    // Both locales are restored before comparing, so a failing check leaves no changed locale for
    // later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(localised, neutral);
    if (!cLocaleChanged)
        std::printf("note: no comma-decimal C locale installed; checked the C++ global locale only\n");
}

// A rewrite replaces the whole file: nothing of a longer earlier document survives.
TEST_F(ExportWriterTest, ShorterDocumentLeavesNothingOfTheLongerOne)
{
    // A 49-character serial and DBL_MAX in MRS-V, which gives over 300 characters on each of the
    // six axes.
    CDurDataSet longer = ReferenceSet();
    StoreSerialField(longer.Block.RobotSerial, std::string(49, '9'));
    for (AxisRecord& a : longer.Block.Axes)
        a.MRS_V = DBL_MAX;
    CDurDataSet shorter = ReferenceSet();
    for (AxisRecord& a : shorter.Block.Axes)
        a.GTYPE = a.BTYPE = 0;

    // Written to its own file first, so it shows what the shorter document looks like with nothing
    // left over.
    const std::string expected = Export(shorter, "fresh.xml");
    const std::string first = Export(longer);
    const std::string second = Export(shorter);

    // At least 1800 bytes longer, so anything left past the shorter document's end would be
    // caught.
    ASSERT_GT(first.size(), second.size() + 6 * 300);
    EXPECT_EQ(second, expected);
}

// Every file operation of a rewrite is made to fail in turn, once and from then on: the
// file holds the previous document or the new one, never a part or a mix; success is
// reported only with the new one in place; no temporary file stays behind.
TEST_F(ExportWriterTest, FailedRewriteLeavesOldOrNewDocument)
{
    const std::string path = m_dir.File("DURexp.xml");
    CDurDataSet previous = ReferenceSet();
    CDurDataSet next = ReferenceSet();
    StoreSerialField(next.Block.RobotSerial, "654321");
    next.Block.Axes[2].GTYPE = 10;
    // Made at the clock values the loop uses, kWriteTime and 60 seconds later, so they match the
    // rewrites byte for byte.
    const std::string oldDocument = Export(previous, "old.xml");
    platform::AdvanceTime(60);
    const std::string newDocument = Export(next, "new.xml");
    // Removed so FilesInDir sees only the rewritten file.
    std::filesystem::remove(m_dir.File("old.xml"));
    std::filesystem::remove(m_dir.File("new.xml"));
    ASSERT_NE(oldDocument, newDocument);

    for (const bool persistent : {false, true}) {
        // The lambda returns whether the rewrite finished before reaching the injected failure;
        // completedAt must then be above 5.
        const int completedAt = testsupport::ForEachFileFault(50, [&](int failAt) {
            SCOPED_TRACE(testing::Message() << "fail at " << failAt << (persistent ? " and after" : ""));
            // Reset on each pass, since the previous pass advanced the clock.
            platform::FixTime(kWriteTime);
            EXPECT_TRUE(WriteExport(previous.Block, path));
            platform::AdvanceTime(60);

            m_faults.Inject({failAt, persistent});
            const bool written = WriteExport(next.Block, path);
            // The rewrite finished if it used fewer file operations than the one chosen to fail.
            const bool completed = m_faults.Counted() < failAt;
            // Cleared before reading, so that ReadFile and FilesInDir are not failed too.
            m_faults.Clear();

            const std::string content = testsupport::ReadFile(path);
            EXPECT_TRUE(content == oldDocument || content == newDocument) << content.size() << " bytes";
            if (written) {
                EXPECT_EQ(content, newDocument);
            }
            // Exactly one file: the export itself, with no temporary file beside it.
            EXPECT_EQ(FilesInDir(), 1u);
            return completed;
        });
        EXPECT_GT(completedAt, 0);
        EXPECT_GT(completedAt, 5) << "the rewrite must go through the file operations that can fail";
    }
}

TEST_F(ExportWriterTest, UnwritablePathIsReportedAndCreatesNothing)
{
    // The parent directory does not exist.
    const std::string path = m_dir.File("missing-dir/DURexp.xml");
    EXPECT_FALSE(WriteExport(ReferenceSet().Block, path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Nothing is created, not even a temporary file.
    EXPECT_EQ(FilesInDir(), 0u);
}

} // namespace
