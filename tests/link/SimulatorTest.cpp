/*
 * Tests the simulator's parts one at a time: the byte layout of encoded records, the record
 * generator's repeatability and range of values, command-line parsing and help, ledger rotation,
 * and the built program's messages and exit status. Two local helpers read little-endian numbers
 * back out of encoded bytes, so offsets can be checked without the record structs. The ledger test
 * drives a live ControllerSimulator through CControllerClient and waits for the ledger to hold
 * every answer before stopping. The program tests run the executable named by VZ_SIMULATOR_PROGRAM
 * through the shell.
 */
#include "link/ControllerClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextLines.h"
#include "tools/simulator/ControllerSimulator.h"
#include "tools/simulator/RecordGenerator.h"
#include "tools/simulator/SimulatorCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using namespace simulator;

// Builds the 64 bits from the highest byte (offset + 7) down to the lowest, so the byte at offset
// ends up least significant: a little-endian read. bytes.at throws std::out_of_range if the record
// is too short, which fails the test instead of reading past the end.
double F64At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    // Copying the bits with memcpy reinterprets them as a double without breaking the aliasing
    // rules that a pointer cast would.
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Same little-endian read over four bytes; the final cast lets negative values come back, so bytes
// FF FF FF FF read as -1.
std::int32_t I32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    return static_cast<std::int32_t>(value);
}

// Each field gets a distinctive value, so a field encoded at the wrong offset or with the wrong
// width shows up as a mismatch. MSG_A[19] at 224 fills the last four of the 228 bytes.
TEST(SimulatedRecords, FieldsLandAtTheirOffsets)
{
    AxisValues axis;
    axis.TE = 1.5;
    axis.GTYPE = 11;
    axis.MTP = -7.25;
    axis.MSG_A[19] = 42;
    const auto axisBytes = EncodeAxisRecord(axis);
    ASSERT_EQ(axisBytes.size(), 228u);
    EXPECT_EQ(F64At(axisBytes, 100), 1.5);
    EXPECT_EQ(I32At(axisBytes, 96), 11);
    EXPECT_EQ(F64At(axisBytes, 64), -7.25);
    EXPECT_EQ(I32At(axisBytes, 224), 42);

    SystemValues system;
    system.CTms = 999;
    system.MSG_R[0] = 3;
    system.trailer = 0xBEEF;
    const auto systemBytes = EncodeSystemReply(system);
    ASSERT_EQ(systemBytes.size(), 394u);
    EXPECT_EQ(I32At(systemBytes, 12), 999);
    EXPECT_EQ(I32At(systemBytes, 48), 3);
    // 0xBEEF is stored low byte first: 0xEF at 392 and 0xBE at 393, the last two of the 394 bytes.
    EXPECT_EQ(systemBytes[392], 0xEF);
    EXPECT_EQ(systemBytes[393], 0xBE);
}

TEST(RecordGenerator, ValuesRepeatForTheSameIndexAndCoverEveryCase)
{
    // The same arguments must give identical bytes, and moving the index by one must change them.
    EXPECT_EQ(GenerateRecordBytes(3, 17, 4, Identity{}), GenerateRecordBytes(3, 17, 4, Identity{}));
    EXPECT_NE(GenerateRecordBytes(3, 17, 4, Identity{}), GenerateRecordBytes(3, 18, 4, Identity{}));

    std::set<std::int32_t> gears, bearings;
    // Each flag only has to become true once across 40 indexes and six axes; the final check needs
    // all five.
    bool negativeTorque = false, negativePeak = false, positivePeak = false, zeroWeights = false, carry = false;
    std::uint32_t previousMs = 0;
    for (std::uint64_t index = 0; index < 40; ++index) {
        const SystemValues system = GenerateSystemValues(1, index, Identity{});
        // A carry case is two consecutive CTms values that add past 999, for example 600 and 500.
        // Index 0 is skipped because previousMs has no earlier value yet.
        carry = carry || (index > 0 && system.CTms + previousMs > 999);
        previousMs = system.CTms;
        for (int axisNumber = 1; axisNumber <= 6; ++axisNumber) {
            const AxisValues v = GenerateAxisValues(1, index, axisNumber);
            gears.insert(v.GTYPE);
            bearings.insert(v.BTYPE);
            negativeTorque = negativeTorque || v.MTq_V < 0;
            negativePeak = negativePeak || v.MTP < 0;
            positivePeak = positivePeak || v.MTP > 0;
            zeroWeights = zeroWeights || (v.MRS_T == 0 && v.MRA_T == 0);
            EXPECT_LT(v.MTms, 1000u);
        }
    }
    // The generator must produce exactly these codes over the 40 indexes, 0 included, and no
    // others.
    EXPECT_EQ(gears, (std::set<std::int32_t>{0, 10, 11, 12, 13}));
    EXPECT_EQ(bearings, (std::set<std::int32_t>{0, 10, 11, 12}));
    EXPECT_TRUE(negativeTorque && negativePeak && positivePeak && zeroWeights && carry);
}

TEST(SimulatorCommandLine, OptionsAreParsedAndBadOnesExplained)
{
    std::string error;
    // Both the "--option value" and "--option=value" forms appear, and both must parse.
    auto line = ParseCommandLine({"--port", "0", "--serial=-12", "--mac", "01-02-03-04-05-06", "--iob3",
                                  "08070605-04030201", "--fault", "late:0.25", "--split-at", "3,20"},
                                 error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->options.identity.robotSerialNumber, -12);
    // The part of --iob3 before the dash is the high half, read as hexadecimal.
    EXPECT_EQ(line->options.identity.iob3High, 0x08070605u);
    ASSERT_EQ(line->faults.size(), 1u);
    EXPECT_EQ(line->faults[0].kind, FaultKind::LateReply);
    EXPECT_EQ(line->faultDetails.splitPoints, (std::vector<std::size_t>{3, 20}));
    // The program plays the robot in real time with a bounded ledger unless told otherwise.
    EXPECT_EQ(line->options.values, ValueModel::Robot);
    EXPECT_EQ(line->options.timeLapse, 1.0);
    // 64 << 20 bytes is 64 MiB, 67108864 bytes.
    EXPECT_EQ(line->options.ledgerLimitBytes, 64ull << 20);
    line = ParseCommandLine({"--values", "pattern", "--time-lapse=60", "--ledger-mib", "0"}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->options.values, ValueModel::Pattern);
    EXPECT_EQ(line->options.timeLapse, 60.0);
    // A --ledger-mib of 0 gives a limit of 0 bytes.
    EXPECT_EQ(line->options.ledgerLimitBytes, 0u);

    // Each list must be rejected with a message. The accepted time lapses 1 and 60 sit between the
    // rejected 0.5 and 1e6, and late:0.25 passes where late:2 fails.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "65536"},
                                                {"--fault", "sometimes"},
                                                {"--fault", "late:2"},
                                                {"--mac", "01-02"},
                                                {"--port"},
                                                {"--unknown", "1"},
                                                {"stray"},
                                                {"--values", "fast"},
                                                {"--time-lapse", "0.5"},
                                                {"--time-lapse", "1e6"},
                                                {"--time-lapse", "sixty"},
                                                {"--ledger-mib", "-1"}}) {
        // The error is cleared first so that a message left from the previous case cannot satisfy
        // the check.
        error.clear();
        EXPECT_FALSE(ParseCommandLine(bad, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
    // An unknown option is called unknown wherever it stands, also last with no value after it.
    for (const std::vector<std::string>& unknown :
         {std::vector<std::string>{"--bogus"}, {"--port", "0", "--bogus"}, {"--bogus=1"}}) {
        error.clear();
        EXPECT_FALSE(ParseCommandLine(unknown, error));
        EXPECT_NE(error.find("unknown option '--bogus'"), std::string::npos) << error;
    }
    // The ASSERT guards the dereference on the next line, which parses again.
    ASSERT_TRUE(ParseCommandLine({"--version"}, error));
    EXPECT_TRUE(ParseCommandLine({"--version"}, error)->version);
}

TEST(SimulatorProgram, HelpNamesEveryOptionAndBadOptionsFail)
{
    const std::string help = HelpText("voroziver-simulator");
    for (const char* option :
         {"--address", "--port", "--serial", "--mac", "--iob3", "--seed", "--values", "--time-lapse", "--ledger",
          "--ledger-mib", "--fault", "--late-ms", "--split-at", "--cut-at", "--too-long", "--short-by", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const auto& name : FaultNames())
        EXPECT_NE(help.find(name), std::string::npos) << name;

    const std::string program = VZ_SIMULATOR_PROGRAM;
    // Only zero against nonzero is checked, because std::system returns a platform-encoded status.
    EXPECT_EQ(std::system((program + " --help").c_str()), 0);
    const int status = std::system((program + " --no-such-option").c_str());
    EXPECT_NE(status, 0);
}

// A ledger file that reaches its bound moves aside and a new one begins, saying that it
// continues; replies keep their numbers across the two.
TEST(SimulatorLedger, AFullFileMovesAsideAndANewOneBegins)
{
    testsupport::TempDir dir;
    SimulatorOptions options;
    options.ledgerPath = dir.File("ledger.jsonl");
    // The 4096-byte limit is small, so twelve replies are expected to fill a file and make it
    // rotate.
    options.ledgerLimitBytes = 4096;
    options.values = ValueModel::Robot;
    ControllerSimulator sim(options);
    ASSERT_TRUE(sim.Start());
    CControllerClient client;
    ASSERT_TRUE(client.Startup());
    ASSERT_TRUE(client.Connect("127.0.0.1", sim.Port()));
    unsigned char record[CONTROLLER_SYSTEM_REPLY_SIZE];
    for (int poll = 0; poll < 12; ++poll) {
        ASSERT_TRUE(client.GetSystemRecord(record));
        ASSERT_TRUE(client.Acknowledge(true));
    }
    // The wait ensures all 12 answers are in the ledger before the simulator stops, so the file
    // checks see every reply.
    ASSERT_TRUE(sim.WaitUntil([](const Ledger& l) { return l.answers.size() == 12; }, 5000));
    client.Disconnect();
    client.Cleanup();
    sim.Stop();

    const std::string current = testsupport::ReadFile(options.ledgerPath);
    // The full file is kept next to the current one, under the ledger path with ".1" appended.
    const std::string previous = testsupport::ReadFile(options.ledgerPath + ".1");
    EXPECT_LE(current.size(), 4096u);
    EXPECT_LE(previous.size(), 4096u);
    ASSERT_FALSE(previous.empty()) << "the full file was not kept";
    const std::vector<std::string> lines = testsupport::EndedLines(current);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("\"event\":\"start\""), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("\"values\":\"robot\""), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("\"continues\":true"), std::string::npos) << lines.front();
    // Concatenating the files adds no line and merges none, which only holds if the previous file
    // ends on a complete line.
    EXPECT_EQ(testsupport::EndedLines(previous + current).size(), testsupport::EndedLines(previous).size() + lines.size());
    // The last reply line names reply 11, wherever the files were split.
    EXPECT_NE(current.rfind("\"reply\":11,"), std::string::npos) << current;
}

#ifndef _WIN32
// What the program says, standard error included, and its exit status.
std::pair<std::string, int> RunProgram(const std::string& arguments)
{
    std::string output;
    // 2>&1 brings standard error into the pipe, and </dev/null keeps the program from waiting on
    // terminal input.
    FILE* pipe = ::popen((std::string(VZ_SIMULATOR_PROGRAM) + " " + arguments + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {"", -1};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    // pclose returns the command's wait status, not its exit code; the callers only compare it
    // with zero.
    return {output, ::pclose(pipe)};
}

TEST(SimulatorProgram, SaysWhatIsWrongAndItsVersion)
{
    EXPECT_NE(RunProgram("--bogus").first.find("unknown option '--bogus'"), std::string::npos);
    // rfind with start position 0 tests for a prefix.
    EXPECT_EQ(RunProgram("--version").first.rfind("voroziver-simulator 1.", 0), 0u);
    const auto [unwritable, failed] = RunProgram("--ledger /nonexistent-folder/ledger.jsonl");
    EXPECT_NE(failed, 0);
    EXPECT_NE(unwritable.find("cannot write the ledger /nonexistent-folder/ledger.jsonl: No such file or directory"),
              std::string::npos) << unwritable;

    // The occupant holds a port, so the program asked to listen on it must fail with the address
    // in use.
    ControllerSimulator occupant(SimulatorOptions{});
    ASSERT_TRUE(occupant.Start());
    const auto [said, status] = RunProgram("--port " + std::to_string(occupant.Port()));
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("cannot listen on 127.0.0.1:" + std::to_string(occupant.Port()) + ": Address already in use"),
              std::string::npos) << said;
    occupant.Stop();
}
#endif

} // namespace
