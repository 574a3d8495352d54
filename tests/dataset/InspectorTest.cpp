// Runs voroziver-inspect as a program on files the data set wrote and on damaged ones.

#include "dataset/DurDataSet.h"
#include "platform/testing/ClockControl.h"

#include "platform/Clock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

// std::system gives a wait status on POSIX; the exit code is its second byte. On Windows
// it gives the exit code.
int ExitCodeOf(int status)
{
#if defined(_WIN32)
    return status;
#else
    return (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;
#endif
}

// An argument for the command processor std::system runs: sh, or cmd on Windows, where
// single quotes quote nothing and double quotes leave '$' alone.
std::string Quoted(const std::string& argument)
{
#if defined(_WIN32)
    return "\"" + argument + "\"";
#else
    return "'" + argument + "'";
#endif
}

// The program's path as the command processor takes it. The build names it by its path on
// the build machine, which under Wine is drive Z:.
std::string ProgramPath()
{
    std::string path = VZ_INSPECTOR_PROGRAM;
#if defined(_WIN32)
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
#endif
    return path;
}

// Text written by the program in text mode: line ends are CR LF on Windows.
std::string WithLineFeeds(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

class InspectorTest : public ::testing::Test {
protected:
    void TearDown() override { platform::UseSystemTime(); }

    ProgramRun Inspect(const std::string& arguments) const
    {
        const std::string out = m_dir.File("stdout.txt");
        const std::string err = m_dir.File("stderr.txt");
        std::string command = Quoted(ProgramPath()) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err);
#if defined(_WIN32)
        // cmd takes off the first and the last quote of a line that begins with one.
        command = "\"" + command + "\"";
#endif
        const int status = std::system(command.c_str());
        return ProgramRun{ExitCodeOf(status), WithLineFeeds(testsupport::ReadFile(out)),
                          WithLineFeeds(testsupport::ReadFile(err))};
    }

    testsupport::TempDir m_dir;
};

TEST_F(InspectorTest, PrintsEveryFieldOfASavedBlock)
{
    platform::FixTime(1104537600);
    CDurDataSet set("123456", "", "", "", "", "");
    set.Block.Consolidated = 1136073600;
    set.Block.System.PWUDCOT = 5;
    set.Block.System.CT = 3600;
    set.Block.System.CTms = 250;
    set.Block.System.MSG_R[0] = 3;
    set.Block.System.MSG_R[19] = -20;
    set.Block.System.RobotSerialNumber = 123456;
    const unsigned char mac[6] = {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    std::memcpy(set.Block.System.AdapterMac, mac, sizeof mac);
    set.Block.System.Iob3Id[0] = 0x04030201;
    set.Block.System.Iob3Id[1] = 0x08070605;
    set.Block.Axes[0].MRS_V = 1.5;
    set.Block.Axes[0].MTP = -7.5;
    set.Block.Axes[0].GTYPE = 11;
    set.Block.Axes[0].TEOT = 60.0;
    set.Block.Axes[0].TE = 0.25;
    set.Block.Axes[0].BTYPE = 10;
    set.Block.Axes[0].FE = 3.0;
    set.Block.Axes[0].RFE = 4.0;
    set.Block.Axes[2].MxT[1] = 20.5;
    set.Block.Axes[5].MSG_A[19] = 77;
    set.Block.AxisOTE[5] = 9;
    const std::string path = m_dir.File("$DURtmp.bin");
    ASSERT_TRUE(set.Save(path));

    const ProgramRun run = Inspect(Quoted(path));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each text must appear after the section it belongs to.
    const struct {
        const char* section;
        const char* text;
    } expected[] = {
        {"{", "\"Started\": 1104537600,\n"},
        {"{", "\"Consolidated\": 1136073600,\n"},
        {"{", "\"RobotSerial\": \"123456\",\n"},
        {"{", "\"CabinetSerial\": \"\",\n"},
        {"\"ROBOT\"", "\"PWUDCOT\": 5,\n"},
        {"\"ROBOT\"", "\"CT\": 3600,\n"},
        {"\"ROBOT\"", "\"CTms\": 250,\n"},
        {"\"ROBOT\"", "\"MSG-R\": {\"M01\": 3, \"M02\": 0,"},
        {"\"MSG-R\"", "\"M20\": -20}"},
        {"\"RecordIdentity\"", "\"RobotSerialNumber\": 123456,\n"},
        {"\"RecordIdentity\"", "\"AdapterMac\": \"00-0A-1B-2C-3D-4E\",\n"},
        {"\"RecordIdentity\"", "\"Iob3IdLow\": 67305985,\n"},
        {"\"RecordIdentity\"", "\"Iob3IdHigh\": 134678021,\n"},
        {"\"RecordIdentity\"", "\"CabinetSerialText\": \"00-0A-1B-2C-3D-4E#08070605-04030201\"\n"},
        {"{", "\"SystemTrailerSlot\": 0,\n"},
        {"\"AXIS-01\"", "\"MRS-V\": 1.5,\n"},
        {"\"AXIS-01\"", "\"MTP\": -7.5,\n"},
        // Gear and bearing values under the export's names for their types.
        {"\"AXIS-01\"", "\"GTYPE\": \"ZF94\",\n"},
        {"\"AXIS-01\"", "\"TEOT\": 60,\n"},
        {"\"AXIS-01\"", "\"TEUT\": 0.25,\n"},
        {"\"AXIS-01\"", "\"BTYPE\": \"BEAR-BALLROLL\",\n"},
        {"\"AXIS-01\"", "\"FE\": 3,\n"},
        {"\"AXIS-01\"", "\"NotExported\": {\"RFE\": 4}"},
        {"\"AXIS-02\"", "\"NotExported\": {\"GTYPE\": 0, \"TE\": 0, \"TEOT\": 0, \"BTYPE\": 0, \"FE\": 0, \"RFE\": 0}"},
        {"\"AXIS-03\"", "\"MxT-03\": {\"T01\": 0, \"T02\": 20.5, \"T03\": 0}"},
        {"\"AXIS-06\"", "\"OTE\": 9,\n"},
        {"\"AXIS-06\"", "\"M20\": 77}\n"},
    };
    for (const auto& e : expected) {
        const std::size_t section = run.out.find(e.section);
        ASSERT_NE(section, std::string::npos) << e.section;
        EXPECT_NE(run.out.find(e.text, section), std::string::npos) << e.text << "\nafter " << e.section << " in\n"
                                                                    << run.out;
    }
    EXPECT_EQ(run.out.find("\"AXIS-07\""), std::string::npos);
    EXPECT_TRUE(run.err.empty());
}

TEST_F(InspectorTest, IdentityIsDecodedFromTheSerialsNotFromTheUnmergedRecord)
{
    // As the service leaves a set: serial texts from the connected robot and cabinet, the
    // record's identity fields still zero because merging never touches them.
    platform::FixTime(1104537600);
    CDurDataSet set("4711", "00-0A-1B-2C-3D-4E#08070605-04030201", "", "", "", "");
    const std::string path = m_dir.File("DURdat.bin");
    ASSERT_TRUE(set.Save(path));

    const ProgramRun run = Inspect(Quoted(path));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t identity = run.out.find("\"Identity\": {");
    const std::size_t record = run.out.find("\"RecordIdentity\": {");
    ASSERT_NE(identity, std::string::npos) << run.out;
    ASSERT_NE(record, std::string::npos) << run.out;
    const std::string decoded = run.out.substr(identity, record - identity);
    for (const char* text : {"\"RobotSerialNumber\": 4711", "\"AdapterMac\": \"00-0A-1B-2C-3D-4E\"",
                             "\"Iob3IdLow\": 67305985", "\"Iob3IdHigh\": 134678021"})
        EXPECT_NE(decoded.find(text), std::string::npos) << text << " in\n" << decoded;
}

TEST_F(InspectorTest, RefusesWhatIsNotADataBlock)
{
    const std::string block(sizeof(DataSetBlock), '\0');
    testsupport::WriteFile(m_dir.File("short.bin"), block.substr(0, 1000));
    testsupport::WriteFile(m_dir.File("empty.bin"), "");
    testsupport::WriteFile(m_dir.File("long.bin"), block + "x");
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {m_dir.File("short.bin"), "not a data block: 1000 bytes, a data block is exactly 1954"},
        {m_dir.File("empty.bin"), "not a data block: 0 bytes"},
        {m_dir.File("long.bin"), "not a data block: more than 1954 bytes"},
        {m_dir.File("missing.bin"), "not a data block: no such regular file"},
        {m_dir.Path().string(), "not a data block: no such regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = Inspect(Quoted(c.file));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

TEST_F(InspectorTest, ExplainsItsUse)
{
    const ProgramRun help = Inspect("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: voroziver-inspect FILE"), std::string::npos);

    const ProgramRun wrong = Inspect("");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("Usage:"), std::string::npos);
}

} // namespace
