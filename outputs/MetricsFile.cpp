/*
 * Renders the data set figures, the poll health and the maintenance items as a Prometheus
 * text-format metrics file, and replaces that file on disk. MetricsText builds the text: Family
 * writes a family's HELP and TYPE lines and remembers its name, and each Sample after it writes
 * one line under that name, so a family's samples must all follow it before the next Family call.
 * The data set figures walk the export file's field table in the export's order, once for the
 * robot and once per axis for the axes. RenderMetrics renders the maintenance part separately so
 * that it can be left out whole when the file would pass kLargestMetricsFile, and it always ends
 * with a flag saying whether that happened.
 */
#include "outputs/MetricsFile.h"

#include "dataset/FieldTable.h"
#include "outputs/FieldText.h"
#include "outputs/NumberText.h"
#include "outputs/PowerStates.h"
#include "platform/Files.h"

#include <set>
#include <utility>

namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// Every metric name starts with this prefix, followed by the scope and the name part, as in
// voroziver_robot_mrs_v.
const char kPrefix[] = "voroziver_";

// Label values may hold any UTF-8 text, with backslash, quote and line break escaped. The
// names of maintenance items come in the system's code page: a byte that does not belong to
// a valid UTF-8 sequence becomes U+FFFD, as a collector refuses the whole file otherwise.
std::string LabelValue(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // ASCII passes through, except the three characters the label syntax needs escaped.
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += static_cast<char>(c);
            ++at;
            continue;
        }
        // The lead byte gives the sequence length: C2 to DF two bytes, E0 to EF three, F0 to F4
        // four. Bytes 80 to C1 give 0, so a stray continuation byte or an overlong two-byte lead
        // is invalid at once.
        const std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The whole sequence must fit in the text, so a sequence cut off at the end is replaced
        // one byte at a time.
        bool valid = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i)
            valid = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
        // For example, E0 80 80 would encode U+0000 in three bytes; its second byte 0x80 is below
        // 0xA0, so it is refused.
        if (valid && length >= 3) {
            // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8 either.
            const unsigned char next = static_cast<unsigned char>(text[at + 1]);
            valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0) && !(c == 0xF0 && next < 0x90) &&
                    !(c == 0xF4 && next >= 0x90);
        }
        if (valid) {
            out.append(text, at, length);
            at += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

// The number forms of the format: the export's texts, with its own words for the
// values that are not finite.
std::string SampleValue(std::string text)
{
    // Only these exact spellings are mapped; any other text passes unchanged.
    if (text == "nan" || text == "-nan")
        return "NaN";
    if (text == "inf")
        return "+Inf";
    if (text == "-inf")
        return "-Inf";
    return text;
}

// "MRS-V" as a part of a metric name: "mrs_v".
std::string NamePart(const char* attribute)
{
    std::string part;
    for (const char* c = attribute; *c != '\0'; ++c)
        part += *c == '-' ? '_' : (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    return part;
}

// Only summed totals are counters and get the _total suffix; every other form is a gauge, since a
// latest value, a mean, a peak or a signed sum can fall.
bool IsCounter(FieldFormed formed) { return formed == FieldFormed::Total; }

const char* FormedText(FieldFormed formed)
{
    switch (formed) {
    case FieldFormed::Latest:
        return "as the controller last reported it";
    case FieldFormed::Total:
        return "summed over the data set";
    case FieldFormed::SignedSum:
        return "summed over the data set; may fall when the controller reports a negative value";
    case FieldFormed::Mean:
        return "weighted mean over the data set";
    case FieldFormed::Peak:
        return "the value of largest magnitude in the data set, sign kept";
    case FieldFormed::Carried:
        return "carried over from an earlier data set";
    }
    // Reached only for a value outside the listed forms; the help then ends with no description.
    return "";
}

// The file, one metric family after the other: a family's samples must stand together.
class MetricsText {
public:
    void Family(const std::string& name, bool counter, const std::string& help)
    {
        // The name is kept so that the Sample lines after it repeat it.
        m_text += "# HELP " + name + " " + help + "\n# TYPE " + name + (counter ? " counter\n" : " gauge\n");
        m_family = name;
    }

    void Sample(const Labels& labels, const std::string& value)
    {
        // Without labels a line is only the name and the value, as in "voroziver_polls_total 12".
        m_text += m_family;
        if (!labels.empty()) {
            m_text += '{';
            for (std::size_t i = 0; i < labels.size(); ++i)
                m_text += (i ? ",": "") + std::string(labels[i].first) + "=\"" + LabelValue(labels[i].second) + "\"";
            m_text += '}';
        }
        m_text += ' ' + SampleValue(value) + '\n';
    }

    void Single(const std::string& name, bool counter, const std::string& help, const std::string& value,
                const Labels& labels = {})
    {
        Family(name, counter, help);
        Sample(labels, value);
    }

    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
    std::string m_family;
};

// A scope gives the metric name's middle part and the export element named in the help; axes is
// how many samples each of its fields gets.
struct Scope {
    const char* name;    // "robot", "axis"
    const char* element; // as the export file names it
    int axes;            // 1 for the robot, six for the axes
};

const Scope kRobot = {"robot", "ROBOT", 1};
const Scope kAxis = {"axis", "AXIS-nn", kAxisCount};

Labels SetLabels(const DataSetBlock& block)
{
    return {{"robot", SerialFieldText(block.RobotSerial)}, {"cabinet", SerialFieldText(block.CabinetSerial)}};
}

Labels ScopeLabels(const DataSetBlock& block, const Scope& scope, int axis)
{
    Labels labels = SetLabels(block);
    // Only a scope with more than one axis adds an axis label, counted from 1 like AXIS-1, so
    // robot samples carry only the two serials.
    if (scope.axes > 1)
        labels.emplace_back("axis", IntegerText(axis + 1));
    return labels;
}

// A time in seconds with its milliseconds is published as one value in seconds.
std::string FieldValue(const BlockField& field, const DataSetBlock& block, int axis)
{
    if (field.milliseconds == nullptr)
        return FieldText(field, block, axis);
    // For example, 12 seconds with 345 milliseconds gives "12.345".
    const double seconds = field.value(block, axis) + field.milliseconds(block, axis) / 1000.0;
    return FixedText(seconds, 3);
}

std::string FieldMetricName(const Scope& scope, const BlockField& field)
{
    // MRS-V in the robot scope, with a milliseconds attribute and formed as a total, gives
    // voroziver_robot_mrs_v_seconds_total.
    return kPrefix + std::string(scope.name) + "_" + NamePart(field.attribute) +
           (field.millisecondsAttribute ? "_seconds" : "") + (IsCounter(field.formed) ? "_total" : "");
}

std::string FieldHelp(const Scope& scope, const BlockField& field)
{
    std::string help = std::string(scope.element) + " " + field.attribute;
    if (field.millisecondsAttribute)
        help += std::string(" with ") + field.millisecondsAttribute + ", in seconds,";
    return help + " of the export file: " + FormedText(field.formed) + ".";
}

void AddFields(MetricsText& out, const Scope& scope, std::span<const BlockField> fields, const DataSetBlock& block)
{
    for (const BlockField& field : fields) {
        // One family per field, then one sample per axis of the scope, so the samples stand
        // together under it.
        out.Family(FieldMetricName(scope, field), IsCounter(field.formed), FieldHelp(scope, field));
        for (int axis = 0; axis < scope.axes; ++axis)
            out.Sample(ScopeLabels(block, scope, axis), FieldValue(field, block, axis));
    }
}

// One family per run, the counter's attribute name as a label ("M01", "T01").
void AddCounterRun(MetricsText& out, const Scope& scope, const CounterRun& run, const char* family,
                   const char* label, const char* element, const DataSetBlock& block)
{
    const bool counter = IsCounter(run.formed);
    // The help names the run's first and last attribute through CounterAttribute.
    out.Family(kPrefix + std::string(scope.name) + "_" + family + (counter ? "_total" : ""), counter,
               std::string(element) + " " + run.prefix + "01 to " + CounterAttribute(run, run.count - 1) +
                   " of the export file: " + FormedText(run.formed) + ".");
    // Samples go axis by axis, and each counter of the run is labelled by its attribute name.
    for (int axis = 0; axis < scope.axes; ++axis)
        for (int i = 0; i < run.count; ++i) {
            Labels labels = ScopeLabels(block, scope, axis);
            labels.emplace_back(label, CounterAttribute(run, i));
            out.Sample(labels, CounterText(run, block, axis, i));
        }
}

const BlockField* FieldOfType(const PartType& type, const char* attribute)
{
    // Attribute names are C strings, so they are compared as text; the result is the first match,
    // or null when the type does not carry the attribute.
    for (const BlockField& field : type.fields)
        if (std::string(field.attribute) == attribute)
            return &field;
    return nullptr;
}

// The gear and bearing types as info metrics, and each of their values on the axes whose
// type carries it, as the export writes it only there.
void AddPartGroups(MetricsText& out, const DataSetBlock& block)
{
    for (const PartGroup& group : AxisPartGroups()) {
        // The info family is written even when no axis has a known type, and it then has no
        // samples.
        out.Family(kPrefix + std::string("axis_") + NamePart(group.typeAttribute) + "_info", false,
                   std::string("AXIS-nn ") + group.typeAttribute + " of the export file, as the label type; 1.");
        // attributes keeps each attribute once, in the order it is first met across the group's
        // types; seen only detects repeats.
        std::vector<const char*> attributes;
        std::set<std::string> seen;
        for (int axis = 0; axis < kAxisCount; ++axis) {
            // An axis whose code names no known type gets no info sample, just as the export
            // writes nothing of that group.
            if (const PartType* type = PartTypeOf(group, block, axis)) {
                Labels labels = ScopeLabels(block, kAxis, axis);
                labels.emplace_back("type", type->typeText);
                out.Sample(labels, "1");
            }
        }
        for (const PartType& type : group.types)
            for (const BlockField& field : type.fields)
                if (seen.insert(field.attribute).second)
                    attributes.push_back(field.attribute);
        for (const char* attribute : attributes) {
            // A family is opened at the first axis whose type carries the attribute, taking its
            // name and help from that axis's field, so an attribute that no axis carries now
            // writes no empty family.
            bool familyOpen = false;
            for (int axis = 0; axis < kAxisCount; ++axis) {
                const PartType* type = PartTypeOf(group, block, axis);
                const BlockField* field = type ? FieldOfType(*type, attribute) : nullptr;
                if (!field)
                    continue;
                if (!familyOpen) {
                    out.Family(FieldMetricName(kAxis, *field), IsCounter(field->formed), FieldHelp(kAxis, *field));
                    familyOpen = true;
                }
                Labels labels = ScopeLabels(block, kAxis, axis);
                labels.emplace_back("type", type->typeText);
                out.Sample(labels, FieldValue(*field, block, axis));
            }
        }
    }
}

// The same sequence as the export writes its elements, with the part groups between the leading
// and middle axis fields.
void AddDataSetFigures(MetricsText& out, const DataSetBlock& block)
{
    AddFields(out, kRobot, RobotLeadingFields(), block);
    AddCounterRun(out, kRobot, RobotMessageCounters(), "messages", "message", "MSG-R", block);
    AddFields(out, kRobot, RobotClosingFields(), block);
    AddFields(out, kAxis, AxisLeadingFields(), block);
    AddCounterRun(out, kAxis, AxisMxtValues(), "mxt", "value", "MxT-nn", block);
    AddPartGroups(out, block);
    AddFields(out, kAxis, AxisMiddleFields(), block);
    AddCounterRun(out, kAxis, AxisMessageCounters(), "messages", "message", "MSG-Ann", block);
    AddFields(out, kAxis, AxisClosingFields(), block);
}

std::string Flag(bool value) { return value ? "1" : "0"; }

std::string Count(std::uint64_t value) { return std::to_string(value); }

void AddPollHealth(MetricsText& out, const PollHealth& health)
{
    out.Single(std::string(kPrefix) + "last_successful_poll_timestamp_seconds", false,
               "When the last complete poll of the controller ended, seconds since 1970; 0: none since start.",
               IntegerText(health.lastSuccessTime));
    out.Single(std::string(kPrefix) + "last_failed_poll_timestamp_seconds", false,
               "When the last poll that did not complete ended, seconds since 1970; 0: none since start.",
               IntegerText(health.lastFailureTime));
    out.Single(std::string(kPrefix) + "polls_total", true, "Full polls of the controller attempted since start.",
               Count(health.polls));
    out.Single(std::string(kPrefix) + "failed_polls_total", true,
               "Full polls since start that did not complete: no connection, no reply or a refused record.",
               Count(health.failedPolls));
    out.Single(std::string(kPrefix) + "rejected_axis_records_total", true,
               "Axis records refused since start because they would have made a total not finite or a weight negative.",
               Count(health.rejectedRecords));
    out.Single(std::string(kPrefix) + "refused_records_total", true,
               "Records refused since start because the data set could not be stored; the controller keeps them.",
               Count(health.refusedRecords));
    out.Single(std::string(kPrefix) + "data_set_storing_fails", false,
               "1 while the data set cannot be stored and every record is refused, else 0.",
               Flag(health.storingFails));
    out.Single(std::string(kPrefix) + "controller_link_up", false,
               "1 when the connection to the controller stood after the last poll, else 0.", Flag(health.linkUp));
    out.Single(std::string(kPrefix) + "unasked_frame_disconnects_total", true,
               "Controller connections closed since start because the controller sent frames nobody asked for.",
               Count(health.unaskedFrameCloses));
    out.Single(std::string(kPrefix) + "parameter_file_over_limit", false,
               "1 when the parameter file was last found too large, with too many items or with a name too long, "
               "else 0.",
               Flag(health.parameterFileOverLimit));
    out.Single(std::string(kPrefix) + "reminders_held_back_total", true,
               "Due maintenance reminders not posted since start because a daily check reached its limit.",
               Count(health.remindersHeldBack));

    // Each state gets a sample, and only the one equal to health.powerState is 1; a value outside
    // the four leaves all four at 0.
    static const std::pair<std::int32_t, const char*> kPowerStates[] = {
        {static_cast<std::int32_t>(PowerState::Running), "running"},
        {static_cast<std::int32_t>(PowerState::SuspendPending), "suspend_pending"},
        {static_cast<std::int32_t>(PowerState::Suspended), "suspended"},
        {static_cast<std::int32_t>(PowerState::ResumePending), "resume_pending"},
    };
    out.Family(std::string(kPrefix) + "power_state", false, "1 for the power state the service is in, else 0.");
    for (const auto& [state, name] : kPowerStates)
        out.Sample({{"state", name}}, Flag(health.powerState == state));
}

void AddDataSetTimes(MetricsText& out, const DataSetBlock& block, bool setYoung)
{
    // These three carry the serial labels, so a new data set shows as a new series.
    out.Single(std::string(kPrefix) + "data_set_started_timestamp_seconds", false,
               "When the data set was begun, seconds since 1970.", IntegerText(block.Started), SetLabels(block));
    out.Single(std::string(kPrefix) + "data_set_consolidated_timestamp_seconds", false,
               "When the data set was last consolidated, seconds since 1970; 0: never.",
               IntegerText(block.Consolidated), SetLabels(block));
    out.Single(std::string(kPrefix) + "data_set_in_probation", false,
               "1 while the data set is young and kept only in the temporary file, 0 once committed.",
               Flag(setYoung), SetLabels(block));
}

// Labelled by position as well as name: two items may share a name, and a collector refuses a
// file with a series twice.
void AddMaintenance(MetricsText& out, const std::vector<MaintenanceDueTime>& items)
{
    // No items means no maintenance families at all, not empty ones.
    if (items.empty())
        return;
    const auto itemLabels = [](std::size_t index, const MaintenanceDueTime& item) {
        // index counts from 1, so two items with the same name still differ.
        return Labels{{"item", item.name}, {"index", Count(index + 1)}};
    };
    out.Family(std::string(kPrefix) + "maintenance_due_timestamp_seconds", false,
               "When a maintenance item of the parameter file falls due, seconds since 1970.");
    for (std::size_t i = 0; i < items.size(); ++i)
        out.Sample(itemLabels(i, items[i]), IntegerText(items[i].due));

    static const std::pair<MaintenanceStanding, const char*> kStandings[] = {
        {MaintenanceStanding::Scheduled, "scheduled"},
        {MaintenanceStanding::Upcoming, "upcoming"},
        {MaintenanceStanding::Due, "due"},
    };
    out.Family(std::string(kPrefix) + "maintenance_state", false,
               "1 for where a maintenance item stands (scheduled; upcoming: within six weeks; due), else 0.");
    // Each item gets one sample per standing, and only its own standing is 1: an upcoming item
    // gives scheduled 0, upcoming 1, due 0.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (const auto& [standing, name] : kStandings) {
            Labels labels = itemLabels(i, items[i]);
            labels.emplace_back("state", name);
            out.Sample(labels, Flag(items[i].standing == standing));
        }
}

} // namespace

std::string RenderMetrics(const DataSetBlock& block, bool setYoung, const PollHealth& health,
                          const std::vector<MaintenanceDueTime>& maintenance)
{
    MetricsText out;
    AddDataSetFigures(out, block);
    AddPollHealth(out, health);
    AddDataSetTimes(out, block, setYoung);
    // The maintenance part goes into its own builder so that it can be dropped whole; a cut part
    // way through could leave a family without its samples.
    std::string text = out.Take();
    // The items come from a file that others write; their bounds keep this part far below the
    // limit, which holds even if they change.
    MetricsText items;
    AddMaintenance(items, maintenance);
    std::string itemText = items.Take();
    // The limit is checked on both parts together, and the items are either all appended or all
    // left out.
    const bool fits = text.size() + itemText.size() <= kLargestMetricsFile;
    if (fits)
        text += itemText;
    MetricsText leftOut;
    leftOut.Single(std::string(kPrefix) + "maintenance_metrics_left_out", false,
                   "1 when the maintenance items are left out because the file would exceed its size limit, else 0.",
                   Flag(!fits));
    // The left-out flag is always the last family, and it is 1 exactly when the items were
    // dropped.
    return text + leftOut.Take();
}

bool WriteMetricsFile(const std::string& path, const std::string& text)
{
    // Not flushed to the disk (but for its first version, see ReplaceFileAtomically): the file
    // is rebuilt at every poll, so one lost to a power cut is back a poll period later, while
    // a flush would make the controller's disk wait twice at every poll.
    return platform::ReplaceFileAtomically(path, platform::FileRole::Shared, text);
}
