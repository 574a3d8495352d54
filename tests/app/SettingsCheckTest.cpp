// voroziver --check and the start over the same settings files, on the real program: --check
// names every finding with its setting and ends 0 only where the service runs; the start
// refuses each unusable file with the first problem --check names, and no start changes a
// value that is present.

#include "tests/support/ServiceProcess.h"
#include "tests/support/SettingsText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::CompleteSettings;
using testsupport::ServiceFiles;
using testsupport::ServiceOptions;
using testsupport::ServiceProcess;
using testsupport::WithDword;
using testsupport::WithValue;

const auto kLimit = 10s; // sanitizer builds start slowly on a busy machine

// The status stays -1 when the program does not end in time, which matches no expected status, so
// the comparison fails instead of passing by chance.
struct ProgramRun {
    int status = -1;
    std::string output;
};

ProgramRun RunProgram(const ServiceFiles& files, const std::vector<std::string>& arguments)
{
    // The output file lies outside files.dir, so the folder checks see only what the program
    // wrote.
    testsupport::TempDir outputDir;
    const std::string output = outputDir.File("output");
    ServiceProcess program(files, ServiceOptions{.arguments = arguments, .outputFile = output});
    const auto end = program.WaitForEnd(kLimit);
    if (!end)
        return {};
    return {end->status, testsupport::ReadFile(output)};
}

struct BadFileCase {
    const char* what;
    // Builds the settings lines from the files of each run, since several values depend on the
    // per-run data directory.
    std::string (*lines)(const ServiceFiles&); // the fifteen values, one of them changed
    int status;
    // Left empty for the cases whose finding names the per-run path; ExpectedFindings fills those
    // in.
    std::vector<std::string> found; // the lines --check prints before its verdict
};

std::string Complete(const ServiceFiles& f) { return CompleteSettings(f.data); }

// Builds one settings line, e.g. Line("DURexp", "\"m\"") gives "DURexp"="m" followed by a newline,
// with the data written exactly as given.
std::string Line(const char* name, const std::string& data) { return "\"" + std::string(name) + "\"=" + data + "\n"; }

// A status of 0 means --check accepts the file and no start is tried; any other status expects
// both --check and a start to refuse.
const BadFileCase kCases[] = {
    {"all fifteen usable", Complete, 0, {}},
    {"DURpath without its trailing separator",
     [](const ServiceFiles& f) { return CompleteSettings(f.data.substr(0, f.data.size() - 1)); }, 0,
     {}}, // the line is made in the test: it names the directory
    {"a data directory that does not exist yet",
     [](const ServiceFiles& f) { return CompleteSettings(f.data + "later/"); }, 0, {}}, // made in the test
    {"switched off", [](const ServiceFiles& f) { return WithDword(Complete(f), "DURstate", 0); }, 78,
     {"DURstate: 0, the service is switched off"}},
    {"a time stored as a text",
     [](const ServiceFiles& f) { return WithValue(Complete(f), "DBUpdateTime", Line("DBUpdateTime", "\"10\"")); }, 78,
     {"DBUpdateTime: not a number (dword) value"}},
    {"a time beyond its range",
     [](const ServiceFiles& f) { return WithDword(Complete(f), "DBUpdateTime", 0xffffffff); }, 78,
     {"DBUpdateTime: 4294967295 seconds is out of range (0 to 2147483)"}},
    {"a port beyond 65535", [](const ServiceFiles& f) { return WithDword(Complete(f), "TCPport", 70000); }, 78,
     {"TCPport: 70000 is not a port number (1 to 65535)"}},
    {"port 0", [](const ServiceFiles& f) { return WithDword(Complete(f), "TCPport", 0); }, 78,
     {"TCPport: 0 is not a port number (1 to 65535)"}},
    {"a host name", [](const ServiceFiles& f) { return CompleteSettings(f.data, "robot1"); }, 78,
     {"VxWorksHost: \"robot1\" is not a dotted IPv4 address"}},
    {"a relative DURpath", [](const ServiceFiles&) { return CompleteSettings("data"); }, 78,
     {"DURpath: \"data\" is not a full path"}},
    {"DURpath a regular file", [](const ServiceFiles& f) { return CompleteSettings(f.data + "DURdat.bin/"); }, 78,
     {}}, // the line names the file, made in the test
    {"a relative DURmetrics",
     [](const ServiceFiles& f) { return Complete(f) + Line("DURmetrics", "\"m.prom\""); }, 78,
     {"DURmetrics: \"m.prom\" is not a full path"}},
    {"a file name with a separator",
     [](const ServiceFiles& f) { return WithValue(Complete(f), "DURdat", Line("DURdat", "\"a/b\"")); }, 78,
     {"DURdat: \"a/b\" is a path, not a file name"}},
    {"a text over 254 characters",
     [](const ServiceFiles& f) {
         // 300 characters, 46 over the 254 that the expected finding allows.
         return WithValue(Complete(f), "DURexp", Line("DURexp", "\"" + std::string(300, 'e') + "\""));
     },
     78, {"DURexp: text of 300 characters is too long (at most 254)"}},
    {"a value the file format cannot read",
     [](const ServiceFiles& f) { return WithValue(Complete(f), "TCPport", Line("TCPport", "dword:zz")); }, 78,
     {"TCPport: not readable as a number (dword:…) or a text (\"…\")"}},
    {"two problems",
     [](const ServiceFiles& f) { return WithDword(CompleteSettings(f.data, "::1"), "TCPport", 70000); }, 78,
     {"TCPport: 70000 is not a port number (1 to 65535)", "VxWorksHost: \"::1\" is not a dotted IPv4 address"}},
};

// Picks the case by its what text, so renaming one of these three cases makes it fall back to its
// empty found list.
std::vector<std::string> ExpectedFindings(const BadFileCase& c, const ServiceFiles& files)
{
    const std::string what = c.what;
    if (what == "DURpath without its trailing separator")
        return {"DURpath: \"" + files.data.substr(0, files.data.size() - 1) + "\" has no trailing /; the data directory is " +
                files.data};
    if (what == "a data directory that does not exist yet")
        return {"DURpath: " + files.data + "later/ does not exist (yet); the service runs and its state line names it"};
    if (what == "DURpath a regular file")
        return {"DURpath: " + files.data + "DURdat.bin/ is not a directory"};
    return c.found;
}

// Ends every line with a newline; an empty list gives an empty text, so a case without findings
// expects the verdict line alone.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(SettingsCheck, NamesEachFindingAndTheStartRefusesTheSameWay)
{
    for (const BadFileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ServiceFiles files;
        // Made before every case so the "DURpath a regular file" case has a regular file to point
        // at; the folder check below expects it in every case.
        testsupport::WriteFile(files.DataFile("DURdat.bin"), "");
        const std::string settings = testsupport::SettingsKey(c.lines(files));
        testsupport::WriteFile(files.registry, settings);
        const std::string store = "settings file " + files.registry;
        const std::vector<std::string> found = ExpectedFindings(c, files);

        const ProgramRun check = RunProgram(files, {"--check"});
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.output, Joined(found) + store + (c.status == 0 ? ": the service would run with these settings\n"
                                                                       : ": the service would refuse to start\n"));
        EXPECT_EQ(testsupport::ReadFile(files.registry), settings) << "--check writes nothing";
        // No lock file may appear, since --check takes no lock.
        EXPECT_EQ(files.Contents(), (std::vector<std::string>{"data/", "data/DURdat.bin", "registry.reg"}))
            << "--check takes no lock";
        // The start is only tried where --check refuses, because an accepted file would start the
        // service and keep it running.
        if (c.status == 0)
            continue;

        const ProgramRun start = RunProgram(files, {});
        EXPECT_EQ(start.status, 78);
        // With the two problems of the last case, found.size() is 2, which gives " (1 more:
        // voroziver --check lists them)"; with one finding the suffix is empty.
        const std::string more = found.size() > 1 ? " (" + std::to_string(found.size() - 1) +
                                                        " more: voroziver --check lists them)"
                                                  : "";
        // The run switch keeps the words it always had.
        const std::string said = std::string(c.what) == "switched off" ? "switched off: DURstate is 0 in the " + store
                                                                       : store + ": " + found.front() + more;
        EXPECT_EQ(start.output, "voroziver: " + said + "\n");
        EXPECT_EQ(testsupport::ReadFile(files.registry), settings) << "a refused start writes nothing";
    }
}

TEST(SettingsCheck, AMissingValueIsOnlyNotedAndAnUnreadableFileEndsWith66)
{
    ServiceFiles files;
    // Replacing the DURexp line with nothing leaves that one value out of an otherwise complete
    // file.
    const std::string settings = testsupport::SettingsKey(WithValue(CompleteSettings(files.data), "DURexp", ""));
    testsupport::WriteFile(files.registry, settings);
    const ProgramRun check = RunProgram(files, {"--check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.output, "DURexp: not set, the service writes its default DURexp.xml\nsettings file " + files.registry +
                                ": the service would run with these settings\n");
    EXPECT_EQ(testsupport::ReadFile(files.registry), settings);

    const std::string elsewhere = files.dir.File("none.reg");
    // --settings names a file that was never written, so --check itself must end with 66 and name
    // that file.
    const ProgramRun missing = RunProgram(files, {"--check", "--settings", elsewhere});
    EXPECT_EQ(missing.status, 66);
    EXPECT_EQ(missing.output, "voroziver: settings file " + elsewhere + ": No such file or directory\n");
}

// A start that finds every value present leaves the file byte for byte as it was, whatever
// the values look like (a 0, a DURpath without its separator, leading comments, CRLF line ends).
TEST(SettingsStart, LeavesAFileWithEveryValuePresentByteForByte)
{
    ServiceFiles files;
    // A zero time, a DURpath without its trailing separator and port 1 are edge values that a
    // start must keep as written.
    std::string lines = WithDword(CompleteSettings(files.data.substr(0, files.data.size() - 1)), "DBObserveTime", 0);
    lines = WithDword(lines, "TCPport", 1);
    std::string settings = "; kept as written\r\n" + testsupport::SettingsKey(lines);
    // Puts a carriage return before each newline from the Version line on; after an insert at
    // position at, that newline moves to at + 1, so the next search starts at at + 2, e.g. a
    // newline at 40 becomes "\r\n" at 40 and 41 and the search goes on from 42.
    for (std::size_t at = settings.find('\n', settings.find("Version")); at != std::string::npos;
         at = settings.find('\n', at + 2))
        settings.insert(at, "\r");
    testsupport::WriteFile(files.registry, settings);
    ServiceProcess service(files);
    ASSERT_TRUE(testsupport::WaitForLock(files.lock, service.Pid(), kLimit));
    // Gives the start time to write anything it would write before the end signal.
    std::this_thread::sleep_for(200ms); // past the start, into the loop
    service.Signal(SIGTERM);
    const auto end = service.WaitForEnd(kLimit);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(testsupport::ReadFile(files.registry), settings);
}

TEST(SettingsStart, WritesOnlyTheMissingValues)
{
    ServiceFiles files;
    const std::string lines = WithValue(WithDword(CompleteSettings(files.data), "DBObserveTime", 0), "DURexp", "");
    testsupport::WriteFile(files.registry, testsupport::SettingsKey(lines));
    ServiceProcess service(files);
    ASSERT_TRUE(testsupport::WaitForLock(files.lock, service.Pid(), kLimit));
    // Polled until the DURexp line appears, since the value is written after the lock is taken.
    const auto written = [&] { return testsupport::ReadFile(files.registry).find("\"DURexp\"") != std::string::npos; };
    EXPECT_TRUE(testsupport::WaitUntil(written, kLimit)) << "the missing value was not written";
    service.Signal(SIGTERM);
    ASSERT_TRUE(service.WaitForEnd(kLimit).has_value());
    // The file must be the original lines with the one default appended and nothing else changed,
    // so the present zero DBObserveTime must stay as it was.
    EXPECT_EQ(testsupport::ReadFile(files.registry),
              testsupport::SettingsKey(lines + "\"DURexp\"=\"DURexp.xml\"\n"));
}

} // namespace
