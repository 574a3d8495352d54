/*
 * Describes every value of a DataSetBlock as a row of name, precision or kIntegerField, how the
 * value is formed, and a lambda that reads it from the block, with a second name and accessor on
 * some rows. The rows sit in ordered tables: robot leading fields, a run of 20 robot message
 * counters, robot closing fields, then per axis the leading fields, three MxT values, part groups
 * chosen by the axis's type codes, middle fields, 20 message counters and closing fields. The
 * functions below hand the tables out as spans or references, and PartTypeOf and the name helpers
 * turn a row into names and types.
 */
#include "dataset/FieldTable.h"

// Record fields are read by member name only: the records are packed, and a pointer or a
// reference to a field could be misaligned.

namespace {

// Signed 32-bit, as the file shows them.
double AsInt32(std::int32_t value) { return value; }

// Each macro builds an accessor that reaches the member through the block by name, taking the
// block and an axis index; VZ_SYSTEM ignores the axis.
#define VZ_SYSTEM(member) [](const DataSetBlock& b, int) { return AsInt32(b.System.member); }
#define VZ_AXIS_INT(member) [](const DataSetBlock& b, int a) { return AsInt32(b.Axes[a].member); }
#define VZ_AXIS_REAL(member) [](const DataSetBlock& b, int a) { return double{b.Axes[a].member}; }

const BlockField kRobotLeading[] = {
    {"PWUDCOT", kIntegerField, FieldFormed::Latest, VZ_SYSTEM(PWUDCOT)},
    {"PWUOT", kIntegerField, FieldFormed::Latest, VZ_SYSTEM(PWUOT)},
    {"CT", kIntegerField, FieldFormed::Total, VZ_SYSTEM(CT), "CTms",
     [](const DataSetBlock& b, int) { return std::uint32_t{b.System.CTms}; }},
    {"MT", kIntegerField, FieldFormed::Total, VZ_SYSTEM(MT), "MTms",
     [](const DataSetBlock& b, int) { return std::uint32_t{b.System.MTms}; }},
    {"ES", kIntegerField, FieldFormed::Total, VZ_SYSTEM(ES)},
    {"QS", kIntegerField, FieldFormed::Total, VZ_SYSTEM(QS)},
    {"ERS", kIntegerField, FieldFormed::Total, VZ_SYSTEM(ERS)},
    {"ORS", kIntegerField, FieldFormed::Total, VZ_SYSTEM(ORS)},
    {"SCB", kIntegerField, FieldFormed::Total, VZ_SYSTEM(SCB)},
    {"TES2QS", kIntegerField, FieldFormed::Total, VZ_SYSTEM(TES2QS)},
};

// A run holds one prefix for 20 counters; CounterAttribute names them M01 to M20, and the lambda
// takes the counter index i.
const CounterRun kRobotMessages = {"M", 20, kIntegerField, FieldFormed::Total,
                                   [](const DataSetBlock& b, int, int i) { return AsInt32(b.System.MSG_R[i]); }};

const BlockField kRobotClosing[] = {
    {"AT", 1, FieldFormed::Carried, [](const DataSetBlock& b, int) { return double{b.AT}; }},
    {"OTE", kIntegerField, FieldFormed::Carried, [](const DataSetBlock& b, int) { return AsInt32(b.OTE); }},
};

const BlockField kAxisLeading[] = {
    {"SRVOT", kIntegerField, FieldFormed::Latest, VZ_AXIS_INT(SRVOT)},
    {"SRVCT", kIntegerField, FieldFormed::Latest, VZ_AXIS_INT(SRVCT)},
    {"MT", kIntegerField, FieldFormed::Total, VZ_AXIS_INT(MT), "MTms",
     [](const DataSetBlock& b, int a) { return std::uint32_t{b.Axes[a].MTms}; }},
    {"MRS-V", 3, FieldFormed::Mean, VZ_AXIS_REAL(MRS_V)},
    {"MRS-T", 3, FieldFormed::Total, VZ_AXIS_REAL(MRS_T)},
    {"MRA-V", 3, FieldFormed::Mean, VZ_AXIS_REAL(MRA_V)},
    {"MRA-T", 3, FieldFormed::Total, VZ_AXIS_REAL(MRA_T)},
    {"MTq-V", 3, FieldFormed::Mean, VZ_AXIS_REAL(MTq_V)},
    {"MTq-T", 3, FieldFormed::Total, VZ_AXIS_REAL(MTq_T)},
    {"MTP", 3, FieldFormed::Peak, VZ_AXIS_REAL(MTP)},
};

// The three MxT values share one row and are named T01 to T03 from their index.
const CounterRun kAxisMxt = {"T", 3, 3, FieldFormed::SignedSum,
                             [](const DataSetBlock& b, int a, int i) { return double{b.Axes[a].MxT[i]}; }};

// TEUT is the field that TE is for the TEIJIN gear; AFE the one that FE is for BALLROLL.
const BlockField kTeijinFields[] = {{"TE", 6, FieldFormed::Latest, VZ_AXIS_REAL(TE)}};
// ZF94 and ZF98 both point at this table, so a change here reaches both gear types.
const BlockField kZfFields[] = {
    {"TEOT", 6, FieldFormed::Latest, VZ_AXIS_REAL(TEOT)},
    {"TEUT", 6, FieldFormed::Latest, VZ_AXIS_REAL(TE)},
};
const BlockField kBallRollFields[] = {{"FE", 6, FieldFormed::Latest, VZ_AXIS_REAL(FE)}};
const BlockField kCrossRollFields[] = {
    {"AFE", 6, FieldFormed::Latest, VZ_AXIS_REAL(FE)},
    {"RFE", 6, FieldFormed::Latest, VZ_AXIS_REAL(RFE)},
};

// Each code must be unique within its group: PartTypeOf returns the first type whose code matches.
const PartType kGears[] = {
    {10, "TEIJIN", kTeijinFields},
    {11, "ZF94", kZfFields},
    {12, "ZF98", kZfFields},
};
const PartType kBearings[] = {
    {10, "BEAR-BALLROLL", kBallRollFields},
    {11, "BEAR-CROSSROLL", kCrossRollFields},
};

// The code accessor widens the axis's stored type to int32 so that it compares with
// PartType::code.
const PartGroup kPartGroups[] = {
    {"GTYPE", [](const DataSetBlock& b, int a) { return std::int32_t{b.Axes[a].GTYPE}; }, kGears},
    {"BTYPE", [](const DataSetBlock& b, int a) { return std::int32_t{b.Axes[a].BTYPE}; }, kBearings},
};

const BlockField kAxisMiddle[] = {
    {"SBD", 3, FieldFormed::SignedSum, VZ_AXIS_REAL(SBD)},
    {"AR", kIntegerField, FieldFormed::Total, VZ_AXIS_INT(AR)},
};

const CounterRun kAxisMessages = {"M", 20, kIntegerField, FieldFormed::Total,
                                  [](const DataSetBlock& b, int a, int i) { return AsInt32(b.Axes[a].MSG_A[i]); }};

const BlockField kAxisClosing[] = {
    {"AT", 1, FieldFormed::Carried, [](const DataSetBlock& b, int a) { return double{b.AxisAT[a]}; }},
    {"OTE", kIntegerField, FieldFormed::Carried, [](const DataSetBlock& b, int a) { return AsInt32(b.AxisOTE[a]); }},
};

#undef VZ_SYSTEM
#undef VZ_AXIS_INT
#undef VZ_AXIS_REAL

} // namespace

std::span<const BlockField> RobotLeadingFields() { return kRobotLeading; }
const CounterRun& RobotMessageCounters() { return kRobotMessages; }
std::span<const BlockField> RobotClosingFields() { return kRobotClosing; }
std::span<const BlockField> AxisLeadingFields() { return kAxisLeading; }
const CounterRun& AxisMxtValues() { return kAxisMxt; }
std::span<const PartGroup> AxisPartGroups() { return kPartGroups; }
std::span<const BlockField> AxisMiddleFields() { return kAxisMiddle; }
const CounterRun& AxisMessageCounters() { return kAxisMessages; }
std::span<const BlockField> AxisClosingFields() { return kAxisClosing; }

const PartType* PartTypeOf(const PartGroup& group, const DataSetBlock& block, int axis)
{
    // The code is read per axis, so axes of one block may have different part types.
    const std::int32_t code = group.code(block, axis);
    for (const PartType& type : group.types)
        if (type.code == code)
            return &type;
    // A code that no type of the group lists, such as GTYPE 13, gives nullptr, and the caller must
    // check for it.
    return nullptr;
}

// Counter indexes start at 0 and names at 1: index 0 gives M01, index 19 gives M20.
std::string CounterAttribute(const CounterRun& run, int index) { return NumberedName(run.prefix, index + 1); }

std::string NumberedName(const char* prefix, int number)
{
    std::string name(prefix);
    // Only the numbers 0 to 9 get a leading zero: 7 gives 07 and 12 stays 12, and a negative
    // number such as -1 is left without padding.
    if (number >= 0 && number < 10)
        name += '0';
    return name + std::to_string(number);
}
