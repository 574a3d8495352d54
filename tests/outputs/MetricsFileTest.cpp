// The metrics file: the same figures as the export file of the same data set, the health
// of the polls, label values escaped, counters only where values only grow, and a file
// that the monitoring system's own checker accepts.

#include "dataset/DurDataSet.h"
#include "mainwnd/MaintenanceSchedule.h"
#include "outputs/PowerStates.h"
#include "outputs/ExportWriter.h"
#include "outputs/MetricsFile.h"
#include "platform/testing/ClockControl.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The clock value fixed for every test; the health and maintenance expectations are written
// relative to it.
constexpr std::int64_t kNow = 1'700'000'000;

// Every axis with values of its own, so that a value taken from the wrong axis shows.
DataSetBlock VariedBlock()
{
    // Value-initialised first, so every field not set below is zero.
    DataSetBlock b{};
    b.Started = 1'699'000'000;
    b.Consolidated = 1'699'500'000;
    StoreSerialField(b.RobotSerial, "4711");
    StoreSerialField(b.CabinetSerial, "00-30-52-55-44-01#0000A001-12345678");
    b.AT = 12.5;
    b.OTE = -3;
    SystemRecord& s = b.System;
    s.PWUDCOT = 5;
    s.PWUOT = -7;
    s.CT = 3600;
    s.CTms = 250;
    s.MT = 1800;
    s.MTms = 5;
    s.ES = 1;
    s.QS = 2;
    s.ERS = 3;
    s.ORS = 4;
    // The largest 32-bit signed value, so a figure that passes through a narrower or differently
    // signed type shows up.
    s.SCB = 2147483647;
    s.TES2QS = 6;
    // Robot messages 100 to 119, one value per index.
    for (int i = 0; i < 20; ++i)
        s.MSG_R[i] = 100 + i;
    // GTYPE and BTYPE differ from axis to axis, and the figure count in the first test rests on
    // exactly these types.
    const std::int32_t gears[] = {10, 11, 12, 9, 10, 11};
    const std::int32_t bearings[] = {10, 11, 12, 10, 11, 0};
    for (int a = 0; a < kAxisCount; ++a) {
        AxisRecord& x = b.Axes[a];
        // k = a + 1 scales each axis, so axis index 0 gets MRS_V 1.25 and axis index 2 gets 3.75;
        // no two axes share a value.
        const double k = a + 1;
        x.SRVOT = 10 * (a + 1);
        x.SRVCT = 20 * (a + 1);
        x.MT = 1000 + a;
        // MTms counts down while MT counts up, so pairing the wrong two would show in the seconds
        // figure.
        x.MTms = static_cast<std::uint32_t>(999 - a);
        x.MRS_V = 1.25 * k;
        x.MRS_T = 100.0 * k;
        x.MRA_V = -0.5 * k;
        x.MRA_T = 200.0 * k;
        x.MTq_V = 2.125 * k;
        x.MTq_T = 300.0 * k;
        x.MTP = -7.5 * k;
        x.MxT[0] = 1.0 * k;
        x.MxT[1] = -2.0 * k;
        x.MxT[2] = 3.0 * k;
        x.GTYPE = gears[a];
        x.TE = 40.0 + k;
        x.TEOT = 60.0 + k;
        x.BTYPE = bearings[a];
        x.FE = 1.0 + k;
        x.RFE = 2.0 + k;
        x.SBD = 0.5 * k;
        x.AR = 9 * (a + 1);
        // Axis messages are 1000 * (a + 1) + i: message 5 of axis index 2 is 3005, so values of
        // different axes never collide.
        for (int i = 0; i < 20; ++i)
            x.MSG_A[i] = 1000 * (a + 1) + i;
        b.AxisAT[a] = 0.1 * k;
        b.AxisOTE[a] = a;
    }
    return b;
}

// One sample of the file; labels by name, unescaped.
struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    std::string value;
};

// Undoes label escaping. A backslash followed by n becomes a line break. A backslash before any
// other character yields that character, so two backslashes give one and backslash-quote gives a
// quote. A lone backslash at the very end is kept as it is.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next;
    }
    return out;
}

// The samples and the type of each family; fails the test on a line it cannot read.
struct Parsed {
    std::vector<Sample> samples;
    std::map<std::string, std::string> types;
};

// Reads the text line by line and requires a line break after the last line. TYPE lines fill types
// and HELP lines are skipped. Every other line, including an empty one, must match a sample, whose
// labels are taken from between the braces and unescaped.
Parsed Parse(const std::string& text)
{
    Parsed parsed;
    static const std::regex typeLine(R"(# TYPE ([a-z_:][a-z0-9_:]*) (counter|gauge))");
    static const std::regex sampleLine(R"(([a-z_:][a-z0-9_:]*)(\{(.*)\})? (\S+))");
    // A label value is any run of characters other than quote and backslash, or a backslash with
    // the character after it, so an escaped quote does not end the value. The comma is optional,
    // for the last label.
    static const std::regex label(R"(([a-z_][a-z0-9_]*)="((?:[^"\\]|\\.)*)\",?)");
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            ADD_FAILURE() << "every line ends with a line break";
            break;
        }
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        std::smatch m;
        if (std::regex_match(line, m, typeLine)) {
            parsed.types[m[1]] = m[2];
        } else if (line.rfind("# HELP ", 0) == 0) {
            continue;
        } else {
            EXPECT_TRUE(std::regex_match(line, m, sampleLine)) << line;
            Sample sample{m[1], {}, m[4]};
            const std::string labels = m[3];
            for (std::sregex_iterator it(labels.begin(), labels.end(), label), done; it != done; ++it)
                sample.labels[(*it)[1]] = Unescape((*it)[2]);
            parsed.samples.push_back(sample);
        }
    }
    return parsed;
}

// Returns the first sample of that name that carries every given label with the given value.
// Labels not asked for are ignored, so an empty map returns the first sample of the name.
const Sample* Find(const Parsed& parsed, const std::string& name, const std::map<std::string, std::string>& labels)
{
    for (const Sample& s : parsed.samples) {
        if (s.name != name)
            continue;
        bool all = true;
        for (const auto& [key, value] : labels)
            all = all && s.labels.count(key) && s.labels.at(key) == value;
        if (all)
            return &s;
    }
    return nullptr;
}

// "MRS-V" as the metric names spell it.
std::string Snake(std::string attribute)
{
    // Lowercases the name and turns hyphens into underscores: MRS-V becomes mrs_v.
    for (char& c : attribute)
        c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return attribute;
}

// The sample of a figure, spelled with or without "_total" as counters and gauges are.
const Sample* FindFigure(const Parsed& parsed, const std::string& base, const std::map<std::string, std::string>& labels)
{
    const Sample* gauge = Find(parsed, base, labels);
    const Sample* counter = Find(parsed, base + "_total", labels);
    EXPECT_TRUE((gauge == nullptr) != (counter == nullptr)) << base << ": exactly one of gauge and counter";
    return gauge ? gauge : counter;
}

class MetricsFileTest : public ::testing::Test {
protected:
    void SetUp() override { platform::FixTime(kNow); }
    void TearDown() override { platform::UseSystemTime(); }

    // Writes the block's export into the test directory and returns its text, the reference that
    // the first test compares against.
    std::string ExportOf(const DataSetBlock& block)
    {
        const std::string path = dir.File("DURexp.xml");
        EXPECT_TRUE(WriteExport(block, path));
        return testsupport::ReadFile(path);
    }

    testsupport::TempDir dir;
};

// Every number the export file carries for the robot and its axes is in the metrics file
// with the same value, and the metrics file carries no figure the export does not.
TEST_F(MetricsFileTest, CarriesEveryFigureOfTheExportWithItsValue)
{
    const DataSetBlock block = VariedBlock();
    const std::string exported = ExportOf(block);
    const Parsed parsed = Parse(RenderMetrics(block, false, PollHealth{}, {}));
    // Every data-set figure carries both serials as labels, exactly as VariedBlock stores them.
    const std::map<std::string, std::string> set = {{"robot", "4711"},
                                                    {"cabinet", "00-30-52-55-44-01#0000A001-12345678"}};

    // Matches start tags and self-closing tags with their attributes. End tags do not match,
    // because their name would begin with a slash.
    static const std::regex element(R"(<([A-Za-z0-9-]+)((?: [A-Za-z0-9-]+="[^"]*")*)/?>)");
    static const std::regex attribute(R"#( ([A-Za-z0-9-]+)="([^"]*)")#");
    std::set<const Sample*> matched;
    int figures = 0;
    // Adds the set labels, finds the figure and compares it within 1e-12 of the expected value,
    // which for an expected 0 means an exact match. figures counts every figure the export has,
    // found or not, so a missing one fails both here and in the total.
    const auto check = [&](const std::string& base, std::map<std::string, std::string> labels, double expected) {
        labels.insert(set.begin(), set.end());
        const Sample* sample = FindFigure(parsed, base, labels);
        ++figures;
        if (!sample)
            return;
        matched.insert(sample);
        EXPECT_NEAR(std::stod(sample->value), expected, std::fabs(expected) * 1e-12) << base;
    };

    // Kept across elements: MSG-A and MxT elements take the number of the AXIS element read before
    // them. stoi followed by to_string drops leading zeros, so a suffix 03 gives the label 3.
    std::string axis;
    for (std::sregex_iterator it(exported.begin(), exported.end(), element), done; it != done; ++it) {
        const std::string name = (*it)[1];
        std::map<std::string, std::string> attributes;
        const std::string text = (*it)[2];
        for (std::sregex_iterator a(text.begin(), text.end(), attribute); a != done; ++a)
            attributes[(*a)[1]] = (*a)[2];
        // Count is not a figure of its own and has no sample.
        attributes.erase("Count");
        std::string scope;
        std::map<std::string, std::string> labels;
        if (name == "ROBOT") {
            scope = "voroziver_robot_";
        } else if (name.rfind("AXIS-", 0) == 0) {
            axis = std::to_string(std::stoi(name.substr(5)));
            scope = "voroziver_axis_";
            labels["axis"] = axis;
        } else if (name == "MSG-R" || name.rfind("MSG-A", 0) == 0 || name.rfind("MxT-", 0) == 0) {
            // Each attribute of a message or MxT element is one sample of a single family, with
            // the attribute name in the message or value label.
            const bool robot = name == "MSG-R";
            // MxT- has x as its second character, while MSG-R and MSG-A have S there.
            const bool mxt = name[1] == 'x';
            if (!robot)
                labels["axis"] = axis;
            for (const auto& [key, value] : attributes) {
                labels[mxt ? "value" : "message"] = key;
                check(std::string(robot ? "voroziver_robot_" : "voroziver_axis_") + (mxt ? "mxt" : "messages"), labels,
                      std::stod(value));
            }
            continue;
        } else {
            continue;
        }
        for (const auto& [key, value] : attributes) {
            // The type becomes a label of an info sample rather than a numeric value. It is erased
            // again so that the next attribute's lookup does not carry it.
            if (key == "GTYPE" || key == "BTYPE") {
                labels["type"] = value;
                const Sample* info = Find(parsed, scope + Snake(key) + "_info", labels);
                ASSERT_NE(info, nullptr) << name << " " << key;
                matched.insert(info);
                labels.erase("type");
            } else if (attributes.count(key + "ms")) {
                check(scope + Snake(key) + "_seconds", labels, std::stod(value) + std::stod(attributes[key + "ms"]) / 1000);
            } else if (key.size() < 3 || key.substr(key.size() - 2) != "ms" || !attributes.count(key.substr(0, key.size() - 2))) {
                check(scope + Snake(key), labels, std::stod(value));
            }
        }
    }

    // The per-axis term 14 + 3 + 20 is the plain figures, the three MxT values and the twenty
    // messages.
    EXPECT_EQ(figures, 12 + 20 + kAxisCount * (14 + 3 + 20) + (1 + 2 + 2 + 1 + 2) + (1 + 2 + 1 + 2))
        << "ROBOT (times with their milliseconds as one), MSG-R, the axes, and the gear and bearing values of "
           "their known types";
    for (const Sample& sample : parsed.samples) {
        if (sample.name.rfind("voroziver_robot_", 0) == 0 || sample.name.rfind("voroziver_axis_", 0) == 0) {
            EXPECT_TRUE(matched.count(&sample)) << sample.name << " is not in the export";
        }
    }
}

TEST_F(MetricsFileTest, CountersAreOnlyTheFiguresThatOnlyGrow)
{
    // The one maintenance item makes the maintenance families appear, so their types are checked
    // as well.
    Parsed parsed = Parse(RenderMetrics(VariedBlock(), true, PollHealth{}, {{"Oil", 1'700'100'000, MaintenanceStanding::Upcoming}}));
    // The general rule: a family is a counter exactly when its name ends in _total. Since TYPE
    // lines accept only the two types, every other family must be a gauge.
    for (const auto& [family, type] : parsed.types) {
        const bool total = family.size() > 6 && family.substr(family.size() - 6) == "_total";
        EXPECT_EQ(type == "counter", total) << family;
    }
    const struct {
        const char* family;
        const char* type;
    } cases[] = {
        {"voroziver_robot_ct_seconds_total", "counter"},       {"voroziver_robot_es_total", "counter"},
        {"voroziver_robot_messages_total", "counter"},         {"voroziver_axis_mrs_t_total", "counter"},
        {"voroziver_axis_ar_total", "counter"},                {"voroziver_polls_total", "counter"},
        {"voroziver_failed_polls_total", "counter"},           {"voroziver_robot_pwuot", "gauge"},
        {"voroziver_axis_mrs_v", "gauge"},                     {"voroziver_axis_mtp", "gauge"},
        {"voroziver_axis_mxt", "gauge"},                       {"voroziver_axis_sbd", "gauge"},
        {"voroziver_robot_at", "gauge"},                       {"voroziver_last_successful_poll_timestamp_seconds", "gauge"},
        {"voroziver_maintenance_due_timestamp_seconds", "gauge"},
    };
    // operator[] on an undeclared family yields an empty string, so a missing family fails as
    // well.
    for (const auto& c : cases)
        EXPECT_EQ(parsed.types[c.family], c.type) << c.family;
}

TEST_F(MetricsFileTest, HealthDataSetTimesAndMaintenanceStates)
{
    PollHealth health;
    // These are relative to kNow: 1700000000 - 10 = 1699999990 and 1700000000 - 20 = 1699999980,
    // the values expected below.
    health.lastSuccessTime = kNow - 10;
    health.lastFailureTime = kNow - 20;
    health.polls = 12;
    health.failedPolls = 3;
    health.rejectedRecords = 1;
    health.linkUp = true;
    // The power state is written as one sample per state label: 1 for the current state and 0 for
    // the others.
    health.powerState = static_cast<std::int32_t>(PowerState::Suspended);
    // Two items with the same name are told apart by their 1-based index in this order. The state
    // family likewise has one sample per state, with 1 only for the item's own standing.
    const std::vector<MaintenanceDueTime> items = {
        {"Gearbox oil", 1'690'000'000, MaintenanceStanding::Due},
        {"Gearbox oil", 1'800'000'000, MaintenanceStanding::Scheduled},
    };
    const Parsed parsed = Parse(RenderMetrics(VariedBlock(), true, health, items));
    const std::map<std::string, std::string> set = {{"robot", "4711"},
                                                    {"cabinet", "00-30-52-55-44-01#0000A001-12345678"}};
    const struct {
        const char* name;
        std::map<std::string, std::string> labels;
        const char* value;
    } cases[] = {
        {"voroziver_last_successful_poll_timestamp_seconds", {}, "1699999990"},
        {"voroziver_last_failed_poll_timestamp_seconds", {}, "1699999980"},
        {"voroziver_polls_total", {}, "12"},
        {"voroziver_failed_polls_total", {}, "3"},
        {"voroziver_rejected_axis_records_total", {}, "1"},
        {"voroziver_controller_link_up", {}, "1"},
        {"voroziver_power_state", {{"state", "suspended"}}, "1"},
        {"voroziver_power_state", {{"state", "running"}}, "0"},
        {"voroziver_data_set_started_timestamp_seconds", set, "1699000000"},
        {"voroziver_data_set_consolidated_timestamp_seconds", set, "1699500000"},
        {"voroziver_data_set_in_probation", set, "1"},
        {"voroziver_maintenance_due_timestamp_seconds", {{"item", "Gearbox oil"}, {"index", "1"}}, "1690000000"},
        {"voroziver_maintenance_due_timestamp_seconds", {{"item", "Gearbox oil"}, {"index", "2"}}, "1800000000"},
        {"voroziver_maintenance_state", {{"index", "1"}, {"state", "due"}}, "1"},
        {"voroziver_maintenance_state", {{"index", "1"}, {"state", "scheduled"}}, "0"},
        {"voroziver_maintenance_state", {{"index", "2"}, {"state", "scheduled"}}, "1"},
        {"voroziver_maintenance_state", {{"index", "2"}, {"state", "upcoming"}}, "0"},
    };
    for (const auto& c : cases) {
        const Sample* sample = Find(parsed, c.name, c.labels);
        ASSERT_NE(sample, nullptr) << c.name;
        EXPECT_EQ(sample->value, c.value) << c.name;
    }
}

// Label values come from the parameter file and the data files: escaped as the format
// requires, and never anything but UTF-8.
TEST_F(MetricsFileTest, LabelValuesAreEscapedAndValidUtf8)
{
    // Invalid UTF-8 becomes the replacement character EF BF BD once per offending byte: the cut
    // sequence E2 82 and the overlong C0 AF each give two. The last case tries to end the label
    // and start a sample line of its own.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"back\\slash", "back\\\\slash"},
        {"say \"oil\"", "say \\\"oil\\\""},
        {"two\nlines", "two\\nlines"},
        {"Getriebe\xC3\xB6l", "Getriebe\xC3\xB6l"},            // UTF-8 stays
        {"Getriebe\xF6l", "Getriebe\xEF\xBF\xBDl"},            // a code page byte does not
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},     // neither does a sequence cut short
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},     // nor an overlong form
        {"} 1\nvoroziver_polls_total 99", "} 1\\nvoroziver_polls_total 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // Only the maintenance item carries the name. One item with due time 1 and standing Due
        // gives the exact line looked for, with index 1.
        const std::string text = RenderMetrics(DataSetBlock{}, true, PollHealth{}, {{c.name, 1, MaintenanceStanding::Due}});
        EXPECT_NE(text.find("voroziver_maintenance_due_timestamp_seconds{item=\"" + std::string(c.written) + "\",index=\"1\"} 1\n"),
                  std::string::npos);
        const Parsed parsed = Parse(text);
        // With the line break escaped, the whole text stays inside the label, so the single
        // polls_total sample still reads 0.
        EXPECT_EQ(Find(parsed, "voroziver_polls_total", {})->value, "0") << "one sample, not smuggled in";
    }

    // Serials are escaped the same way: a quote and a backslash each get a backslash in front.
    DataSetBlock quoted{};
    StoreSerialField(quoted.CabinetSerial, "a\"b\\c");
    EXPECT_NE(RenderMetrics(quoted, true, PollHealth{}, {}).find("cabinet=\"a\\\"b\\\\c\""), std::string::npos);
}

// The parameter file's items as the metrics show them: due times by the reminders' own rule,
// where each stands, and nothing for an item the daily check would skip.
TEST_F(MetricsFileTest, MaintenanceItemsStandByTheirDueTimes)
{
    // kWeek is the number of seconds in seven days.
    constexpr std::uint32_t kStarted = 1'690'000'000;
    constexpr std::uint32_t kWeek = 604800;
    // overdue was last done six months ago with a three-month interval, so its due time lies about
    // three months back and it stands Due.
    const std::int64_t sixMonthsAgo = AddMonths(kNow, -6);
    // soon and later were last done twelve months before five and seven weeks from now. With a
    // twelve-month interval they fall due about five and seven weeks ahead, which makes one
    // Upcoming and the other Scheduled.
    const std::int64_t inFiveWeeks = AddMonths(kNow + 5 * kWeek, -12);
    const std::int64_t inSevenWeeks = AddMonths(kNow + 7 * kWeek, -12);
    const std::string path = dir.File("DURpar.xml");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The file holds five Maintenance elements and one other element. "no interval" has no RPT and
    // is dropped. "from the set's start" has no LastMTC, so it counts from kStarted. Its &apos;
    // must arrive decoded.
    std::fprintf(file,
                 "<DURpar><Maintenance Name=\"overdue\" RPT=\"3\" LastMTC=\"%lld\"/>"
                 "<Maintenance Name=\"soon\" RPT=\"12\" LastMTC=\"%lld\"/>"
                 "<Maintenance Name=\"later\" RPT=\"12\" LastMTC=\"%lld\"/>"
                 "<Maintenance Name=\"no interval\" LastMTC=\"0\"/>"
                 "<Other/><Maintenance Name=\"from the set&apos;s start\" RPT=\"1\"/></DURpar>",
                 static_cast<long long>(sixMonthsAgo), static_cast<long long>(inFiveWeeks),
                 static_cast<long long>(inSevenWeeks));
    std::fclose(file);

    const std::vector<MaintenanceDueTime> items = MaintenanceDueTimes(ReadParameterFile(path), kStarted, kNow);

    // Four items in file order; Other and the item without RPT are absent.
    ASSERT_EQ(items.size(), 4u);
    const struct {
        const char* name;
        std::int64_t due;
        MaintenanceStanding standing;
    } expected[] = {
        {"overdue", AddMonths(sixMonthsAgo, 3), MaintenanceStanding::Due},
        {"soon", AddMonths(inFiveWeeks, 12), MaintenanceStanding::Upcoming},
        {"later", AddMonths(inSevenWeeks, 12), MaintenanceStanding::Scheduled},
        {"from the set's start", AddMonths(kStarted, 1), MaintenanceStanding::Due},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].due, expected[i].due) << expected[i].name;
        EXPECT_EQ(items[i].standing, expected[i].standing) << expected[i].name;
    }
    // A missing parameter file yields no items rather than an error.
    EXPECT_TRUE(MaintenanceDueTimes(ReadParameterFile(dir.File("missing.xml")), kStarted, kNow).empty());
}

// The parameter file at all its bounds, with names of bytes that are not UTF-8, each of which
// grows to three bytes in a label value.
TEST_F(MetricsFileTest, TheLargestParameterFileKeepsTheFileWellWithinItsLimit)
{
    std::string document = "<DURpar>";
    // kMostMaintenanceItems names of kLongestMaintenanceName bytes each: the largest file the
    // reader is expected to accept in full.
    for (std::size_t i = 0; i < kMostMaintenanceItems; ++i)
        document += "<Maintenance Name=\"" + std::string(kLongestMaintenanceName, '\xFF') + "\" RPT=\"1\" LastMTC=\"0\"/>";
    document += "</DURpar>";
    const std::string path = dir.File("DURpar.xml");
    testsupport::WriteFile(path, document);
    const ParameterFile file = ReadParameterFile(path);
    // The reader must keep every item at the bound.
    ASSERT_EQ(file.items.size(), kMostMaintenanceItems);

    const std::string bare = RenderMetrics(VariedBlock(), false, PollHealth{}, {});
    const std::string text = RenderMetrics(VariedBlock(), false, PollHealth{}, MaintenanceDueTimes(file, 0, kNow));
    // Prints both sizes and the limit, so the margin shows in the test log.
    std::printf("[ figures  ] metrics file: %zu bytes without maintenance items, %zu bytes with the largest "
                "parameter file; limit %zu bytes\n",
                bare.size(), text.size(), kLargestMetricsFile);
    // The file must stay within half the limit, and left_out 0 shows that no item was dropped.
    EXPECT_LE(text.size(), kLargestMetricsFile / 2);
    EXPECT_NE(text.find("\nvoroziver_maintenance_metrics_left_out 0\n"), std::string::npos);
}

TEST_F(MetricsFileTest, ItemsThatWouldPassTheLimitAreLeftOutAndSaidSo)
{
    // 4000 names of 1000 bytes are 4,000,000 bytes of names alone. The test expects every due-time
    // line left out, none written partly, left_out 1, and the file within kLargestMetricsFile.
    const std::vector<MaintenanceDueTime> items(4000, {std::string(1000, 'x'), 1'690'000'000, MaintenanceStanding::Due});
    const std::string text = RenderMetrics(VariedBlock(), false, PollHealth{}, items);
    EXPECT_LE(text.size(), kLargestMetricsFile);
    EXPECT_EQ(text.find("voroziver_maintenance_due_timestamp_seconds"), std::string::npos);
    EXPECT_NE(text.find("\nvoroziver_maintenance_metrics_left_out 1\n"), std::string::npos);
}

#ifndef _WIN32
// The text file directory is often writable by more than this service: a link there is
// followed only when root or this account made it, and one planted by another account is
// replaced by the new file, never written through.
TEST_F(MetricsFileTest, ALinkAtTheFileIsFollowedOnlyWhenATrustedAccountMadeIt)
{
    namespace fs = std::filesystem;
    // www-data serves as the other account. Chowning a link to it needs root, so the test skips
    // otherwise.
    const passwd* other = ::getpwnam("www-data");
    if (::geteuid() != 0 || other == nullptr)
        GTEST_SKIP() << "a link owned by another account needs root and the account www-data";
    testsupport::TempDir outside;
    const std::string victim = outside.File("victim");
    const std::string path = dir.File("voroziver.prom");
    const struct {
        const char* what;
        bool planted;
    } cases[] = {{"made by root", false}, {"planted by www-data", true}};
    // Each case restores the victim's content and puts a fresh link to it at the metrics path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(victim, "precious\n");
        fs::remove(path);
        fs::create_symlink(victim, path);
        if (c.planted) {
            // lchown changes the owner of the link itself, not of the file it points to.
            ASSERT_EQ(::lchown(path.c_str(), other->pw_uid, other->pw_gid), 0);
        }

        ASSERT_TRUE(WriteMetricsFile(path, "voroziver_polls_total 1\n"));

        // A followed link stays a link and the victim takes the new text. A planted link is
        // replaced by a regular file, and the victim keeps its content.
        EXPECT_EQ(fs::is_symlink(path), !c.planted);
        EXPECT_EQ(testsupport::ReadFile(path), "voroziver_polls_total 1\n");
        EXPECT_EQ(testsupport::ReadFile(victim), c.planted ? "precious\n" : "voroziver_polls_total 1\n");
    }
}

// The agent's account owns the directory above the text file directory and can swap that
// one for a link: a real directory of that account serves, a link it made leads nowhere.
TEST_F(MetricsFileTest, NothingIsWrittenThroughALinkOfAnotherAccountOnTheWay)
{
    namespace fs = std::filesystem;
    // The account that owns the text file directory in both steps; root is needed to hand files
    // over to it.
    constexpr uid_t kAgentAccount = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a directory and a link of another account need root";
    testsupport::TempDir elsewhere;
    const std::string textfiles = dir.File("node-exporter");
    const std::string path = textfiles + "/voroziver.prom";
    fs::create_directory(textfiles);
    // First the path's directory is a real directory owned by that account, and the write must
    // succeed.
    ASSERT_EQ(::chown(textfiles.c_str(), kAgentAccount, kAgentAccount), 0);
    EXPECT_TRUE(WriteMetricsFile(path, "voroziver_polls_total 1\n"));

    fs::remove_all(textfiles);
    // Then the same path is a link owned by that account that leads elsewhere. The write must
    // fail, and the directory elsewhere must stay empty.
    fs::create_directory_symlink(elsewhere.Path(), textfiles);
    ASSERT_EQ(::lchown(textfiles.c_str(), kAgentAccount, kAgentAccount), 0);
    EXPECT_FALSE(WriteMetricsFile(path, "voroziver_polls_total 2\n"));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// The checker of the monitoring system reads the file as its collector would, lint included.
// It is a Linux program; the Windows build writes the same text.
TEST_F(MetricsFileTest, PromtoolAcceptsTheFile)
{
    const char* promtool = "/usr/bin/promtool";
    // fopen only probes whether promtool is there; without it the test is skipped.
    if (std::FILE* probe = std::fopen(promtool, "rb"))
        std::fclose(probe);
    else
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    // The third name holds a quote, a backslash, a line break and a byte that is not UTF-8, so the
    // checker sees every escape and every replacement.
    const std::vector<MaintenanceDueTime> items = {
        {"Gearbox oil", 1'690'000'000, MaintenanceStanding::Due},
        {"Gearbox oil", 1'800'000'000, MaintenanceStanding::Scheduled},
        {"say \"\\\n\xF6", 1'700'100'000, MaintenanceStanding::Upcoming},
    };
    PollHealth health;
    health.polls = 3;
    const std::string path = dir.File("voroziver.prom");
    ASSERT_TRUE(WriteMetricsFile(path, RenderMetrics(VariedBlock(), false, health, items)));
    const std::string output = dir.File("promtool.txt");
    // promtool reads the metrics file on standard input. Its output goes to a file, which is shown
    // if the status is not 0.
    const std::string command = std::string(promtool) + " check metrics < '" + path + "' > '" + output + "' 2>&1";
    // std::system gives 0 here only when the shell ran promtool and it exited with status 0.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << testsupport::ReadFile(output);
}
#endif

} // namespace
