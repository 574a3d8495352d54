// The export file: the web front end's whole view of the data set. It is rebuilt from the
// block on every call and swapped in whole, because the front end may read it at any moment.
//
// Record fields are read by member name only (never through a pointer or a reference to
// a field), as the records are packed and many fields sit on unaligned offsets.

#include "xml/ExportWriter.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "xml/Markup.h"
#include "xml/NumberText.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* EXPORT_VERSION = "2.0.0.1";
// The front end shows these as the years of construction; the controller does not report them.
constexpr const char* EXPORT_ROBOT_YOC = "2002";
constexpr const char* EXPORT_CABINET_YOC = "2002";

constexpr int EXPORT_MESSAGE_COUNTERS = 20;
constexpr int EXPORT_MXT_VALUES = 3;

constexpr std::int32_t GEAR_TEIJIN = 10;
constexpr std::int32_t GEAR_ZF94 = 11;
constexpr std::int32_t GEAR_ZF98 = 12;
constexpr std::int32_t BEARING_BALLROLL = 10;
constexpr std::int32_t BEARING_CROSSROLL = 11;

// "%d": the counters and the millisecond parts are written as signed 32-bit values, also
// those stored unsigned.
std::string Int32Text(std::int32_t value) { return IntegerText(value); }
std::string Int32Text(std::uint32_t value) { return IntegerText(static_cast<std::int32_t>(value)); }

std::string Fixed1(double value) { return FixedText(value, 1); }
std::string Fixed3(double value) { return FixedText(value, 3); }
std::string Fixed6(double value) { return FixedText(value, 6); }

// prefix followed by number in two digits at least ("%02d").
std::string NumberedName(const char* prefix, int number)
{
    std::string name(prefix);
    if (number >= 0 && number < 10)
        name += '0';
    return name + IntegerText(number);
}

void Attribute(CMarkup& doc, const char* name, const std::string& value) { doc.AddAttribute(name, value.c_str()); }

void ChildAttribute(CMarkup& doc, const char* name, const std::string& value)
{
    doc.AddChildAttribute(name, value.c_str());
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

// "AT" and "OTE" are added after the child, yet land on the element itself, after the
// attributes added before it.
void AddRobot(CMarkup& doc, const DataSetBlock& block)
{
    const SystemRecord& s = block.System;
    doc.InsertChild("ROBOT");
    doc.EnterElement();
    Attribute(doc, "PWUDCOT", Int32Text(s.PWUDCOT));
    Attribute(doc, "PWUOT", Int32Text(s.PWUOT));
    Attribute(doc, "CT", Int32Text(s.CT));
    Attribute(doc, "CTms", Int32Text(s.CTms));
    Attribute(doc, "MT", Int32Text(s.MT));
    Attribute(doc, "MTms", Int32Text(s.MTms));
    Attribute(doc, "ES", Int32Text(s.ES));
    Attribute(doc, "QS", Int32Text(s.QS));
    Attribute(doc, "ERS", Int32Text(s.ERS));
    Attribute(doc, "ORS", Int32Text(s.ORS));
    Attribute(doc, "SCB", Int32Text(s.SCB));
    Attribute(doc, "TES2QS", Int32Text(s.TES2QS));

    doc.InsertChild("MSG-R");
    doc.EnterElement();
    Attribute(doc, "Count", IntegerText(EXPORT_MESSAGE_COUNTERS));
    for (int i = 0; i < EXPORT_MESSAGE_COUNTERS; ++i)
        Attribute(doc, NumberedName("M", i + 1).c_str(), Int32Text(s.MSG_R[i]));
    doc.LeaveElement();

    Attribute(doc, "AT", Fixed1(block.AT));
    Attribute(doc, "OTE", Int32Text(block.OTE));
    doc.LeaveElement();
}

// A code outside the known ones writes nothing of its group.
void AddGear(CMarkup& doc, const AxisRecord& axis)
{
    switch (axis.GTYPE) {
    case GEAR_TEIJIN:
        Attribute(doc, "GTYPE", "TEIJIN");
        Attribute(doc, "TE", Fixed6(axis.TE));
        break;
    case GEAR_ZF94:
    case GEAR_ZF98:
        Attribute(doc, "GTYPE", axis.GTYPE == GEAR_ZF94 ? "ZF94" : "ZF98");
        Attribute(doc, "TEOT", Fixed6(axis.TEOT));
        Attribute(doc, "TEUT", Fixed6(axis.TE));
        break;
    default:
        break;
    }
}

void AddBearing(CMarkup& doc, const AxisRecord& axis)
{
    switch (axis.BTYPE) {
    case BEARING_BALLROLL:
        Attribute(doc, "BTYPE", "BEAR-BALLROLL");
        Attribute(doc, "FE", Fixed6(axis.FE));
        break;
    case BEARING_CROSSROLL:
        Attribute(doc, "BTYPE", "BEAR-CROSSROLL");
        Attribute(doc, "AFE", Fixed6(axis.FE));
        Attribute(doc, "RFE", Fixed6(axis.RFE));
        break;
    default:
        break;
    }
}

// Attributes go on the axis element in table order even though its two children are
// inserted in between: attributes always land in the start tag.
void AddAxis(CMarkup& doc, const DataSetBlock& block, int index)
{
    const AxisRecord& axis = block.Axes[index];
    const int number = index + 1;
    doc.InsertChild(NumberedName("AXIS-", number).c_str());
    doc.EnterElement();
    Attribute(doc, "SRVOT", Int32Text(axis.SRVOT));
    Attribute(doc, "SRVCT", Int32Text(axis.SRVCT));
    Attribute(doc, "MT", Int32Text(axis.MT));
    Attribute(doc, "MTms", Int32Text(axis.MTms));
    Attribute(doc, "MRS-V", Fixed3(axis.MRS_V));
    Attribute(doc, "MRS-T", Fixed3(axis.MRS_T));
    Attribute(doc, "MRA-V", Fixed3(axis.MRA_V));
    Attribute(doc, "MRA-T", Fixed3(axis.MRA_T));
    Attribute(doc, "MTq-V", Fixed3(axis.MTq_V));
    Attribute(doc, "MTq-T", Fixed3(axis.MTq_T));
    Attribute(doc, "MTP", Fixed3(axis.MTP));

    doc.InsertChild(NumberedName("MxT-", number).c_str());
    ChildAttribute(doc, "Count", IntegerText(EXPORT_MXT_VALUES));
    for (int i = 0; i < EXPORT_MXT_VALUES; ++i)
        ChildAttribute(doc, NumberedName("T", i + 1).c_str(), Fixed3(axis.MxT[i]));

    AddGear(doc, axis);
    AddBearing(doc, axis);
    Attribute(doc, "SBD", Fixed3(axis.SBD));
    Attribute(doc, "AR", Int32Text(axis.AR));

    doc.InsertChild(NumberedName("MSG-A", number).c_str());
    ChildAttribute(doc, "Count", IntegerText(EXPORT_MESSAGE_COUNTERS));
    for (int i = 0; i < EXPORT_MESSAGE_COUNTERS; ++i)
        ChildAttribute(doc, NumberedName("M", i + 1).c_str(), Int32Text(axis.MSG_A[i]));

    Attribute(doc, "AT", Fixed1(block.AxisAT[index]));
    Attribute(doc, "OTE", Int32Text(block.AxisOTE[index]));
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
    // Rebuilt whole at every poll: a reader holding it may have it written over in place.
    return platform::ReplaceFileDurably(path, platform::FileRole::Shared, document, platform::InPlaceFallback::WhenHeldByReader);
}
