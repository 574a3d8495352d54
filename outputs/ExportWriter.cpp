// The export file: the web front end's whole view of the data set. It is rebuilt from the
// block on every call and swapped in whole, because the front end may read it at any moment.
// It is derived data: nothing reads it back, and a version lost to a power cut is rewritten
// at the next poll, so it costs the disk no flush.
// Its figures come from the data set's field table (dataset/FieldTable.h), which the metrics
// file shares.

#include "outputs/ExportWriter.h"

#include "dataset/FieldTable.h"
#include "outputs/FieldText.h"
#include "outputs/NumberText.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "xml/Markup.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* EXPORT_VERSION = "2.0.0.1";
// The front end shows these as the years of construction; the controller does not report them.
constexpr const char* EXPORT_ROBOT_YOC = "2002";
constexpr const char* EXPORT_CABINET_YOC = "2002";

void Attribute(CMarkup& doc, const char* name, const std::string& value) { doc.AddAttribute(name, value.c_str()); }

void ChildAttribute(CMarkup& doc, const char* name, const std::string& value)
{
    doc.AddChildAttribute(name, value.c_str());
}

void AddFields(CMarkup& doc, std::span<const BlockField> fields, const DataSetBlock& block, int axis)
{
    for (const BlockField& field : fields) {
        Attribute(doc, field.attribute, FieldText(field, block, axis));
        if (field.millisecondsAttribute != nullptr)
            Attribute(doc, field.millisecondsAttribute,
                      IntegerText(static_cast<std::int32_t>(field.milliseconds(block, axis))));
    }
}

// A child element with Count and the run's values; the current element stays where it is.
void AddCounterChild(CMarkup& doc, const std::string& name, const CounterRun& run, const DataSetBlock& block,
                     int axis)
{
    doc.InsertChild(name.c_str());
    ChildAttribute(doc, "Count", IntegerText(run.count));
    for (int i = 0; i < run.count; ++i)
        ChildAttribute(doc, CounterAttribute(run, i).c_str(), CounterText(run, block, axis, i));
}

void AddSystem(CMarkup& doc, const DataSetBlock& block, std::int32_t now)
{
    doc.InsertChild("SYSTEM");
    doc.EnterElement();
    doc.InsertChild("Timestamp", IntegerText(now).c_str());
    doc.InsertChild("Version", EXPORT_VERSION);
    doc.InsertChild("Started", IntegerText(block.Started).c_str());
    doc.InsertChild("RobotSerial", SerialFieldText(block.RobotSerial).c_str());
    doc.InsertChild("RobotYOC", EXPORT_ROBOT_YOC);
    doc.InsertChild("CabinetSerial", SerialFieldText(block.CabinetSerial).c_str());
    doc.InsertChild("CabinetYOC", EXPORT_CABINET_YOC);
    doc.LeaveElement();
}

// Attributes always land in the start tag, so those added after a child still go on the
// element itself, after the ones added before it.
void AddRobot(CMarkup& doc, const DataSetBlock& block)
{
    doc.InsertChild("ROBOT");
    doc.EnterElement();
    AddFields(doc, RobotLeadingFields(), block, 0);
    AddCounterChild(doc, "MSG-R", RobotMessageCounters(), block, 0);
    AddFields(doc, RobotClosingFields(), block, 0);
    doc.LeaveElement();
}

// A code outside the known ones writes nothing of its group.
void AddParts(CMarkup& doc, const DataSetBlock& block, int axis)
{
    for (const PartGroup& group : AxisPartGroups()) {
        const PartType* type = PartTypeOf(group, block, axis);
        if (type == nullptr)
            continue;
        Attribute(doc, group.typeAttribute, type->typeText);
        AddFields(doc, type->fields, block, axis);
    }
}

void AddAxis(CMarkup& doc, const DataSetBlock& block, int index)
{
    const int number = index + 1;
    doc.InsertChild(NumberedName("AXIS-", number).c_str());
    doc.EnterElement();
    AddFields(doc, AxisLeadingFields(), block, index);
    AddCounterChild(doc, NumberedName("MxT-", number), AxisMxtValues(), block, index);
    AddParts(doc, block, index);
    AddFields(doc, AxisMiddleFields(), block, index);
    AddCounterChild(doc, NumberedName("MSG-A", number), AxisMessageCounters(), block, index);
    AddFields(doc, AxisClosingFields(), block, index);
    doc.LeaveElement();
}

void AddAxes(CMarkup& doc, const DataSetBlock& block)
{
    doc.InsertChild("AXIS");
    doc.EnterElement();
    Attribute(doc, "Count", IntegerText(kAxisCount));
    for (int index = 0; index < kAxisCount; ++index)
        AddAxis(doc, block, index);
    doc.LeaveElement();
}

std::string BuildExportDocument(const DataSetBlock& block, std::int32_t now)
{
    CMarkup doc;
    doc.SetDocument("");
    doc.InsertElement("DUR-Record");
    AddSystem(doc, block, now);
    AddRobot(doc, block);
    AddAxes(doc, block);
    return doc.GetDocument();
}

} // namespace

bool WriteExport(const DataSetBlock& block, const std::string& path)
{
    const std::string document = BuildExportDocument(block, platform::CurrentTime());
    if (document.empty())
        return false;
    // Rebuilt whole from the data set at every poll: swapped in whole but never flushed, as a
    // version lost to a power cut is back at the next poll; a reader holding it may have it
    // written over in place.
    return platform::ReplaceFileAtomically(path, platform::FileRole::Shared, document,
                                           platform::InPlaceFallback::WhenHeldByReader);
}
