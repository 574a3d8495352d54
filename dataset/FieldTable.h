#pragma once
// The data set's figures, field by field, in the order the export file carries them: each
// field's attribute name, its number form, how it is formed over the polls of a set and how
// its value is read from the block. The table belongs to the data set, beside the block it
// reads, so that every output takes the same figures from one place below it: the export
// writer and the metrics file can never disagree on a field or its value.

#include "dataset/Records.h"

#include <span>
#include <string>

// How a field's value comes about over the polls of one data set (docs/export-fields.md).
enum class FieldFormed {
    Latest,    // the value the controller reported last
    Total,     // summed counts, times or weights: they only grow within a set
    SignedSum, // summed values whose sign the controller does not fix: they may shrink
    Mean,      // weighted mean
    Peak,      // largest magnitude so far, sign kept
    Carried,   // taken over from an earlier set; 0 in every set the service begins
};

// One numeric field of the robot or of each axis, named as the export file's ROBOT or
// AXIS-nn element names it.
struct BlockField {
    const char* attribute;
    // Integer fields are written as signed 32-bit decimals ("%d"); others with this many decimals.
    int decimals;
    FieldFormed formed;
    // The value; axis is 0 to 5 for axis fields and ignored for robot fields. Integer fields
    // give the signed 32-bit value the file shows, which a double holds exactly.
    double (*value)(const DataSetBlock& block, int axis);
    // A time in whole seconds names the attribute of its milliseconds, written right after
    // it; nullptr for every other field.
    const char* millisecondsAttribute = nullptr;
    std::uint32_t (*milliseconds)(const DataSetBlock& block, int axis) = nullptr;
};

constexpr int kIntegerField = -1;

// A run of numbered counters in a child element (MSG-R, MSG-Ann, MxT-nn): Count, then
// T01/M01 ... in order.
struct CounterRun {
    const char* prefix; // of each attribute: "M" gives M01 ... M20
    int count;
    int decimals;
    FieldFormed formed;
    double (*value)(const DataSetBlock& block, int axis, int index);
};

// A gear or bearing type: its code, the type text and the fields written only for it.
struct PartType {
    std::int32_t code;
    const char* typeText;
    std::span<const BlockField> fields;
};

struct PartGroup {
    const char* typeAttribute; // "GTYPE", "BTYPE"
    std::int32_t (*code)(const DataSetBlock& block, int axis);
    std::span<const PartType> types;
};

// ROBOT: its leading attributes, MSG-R, then its closing ones (AT, OTE).
std::span<const BlockField> RobotLeadingFields();
const CounterRun& RobotMessageCounters();
std::span<const BlockField> RobotClosingFields();

// AXIS-nn: its leading attributes, MxT-nn, the gear and bearing groups, the attributes after
// them, MSG-Ann, then its closing ones (AT, OTE).
std::span<const BlockField> AxisLeadingFields();
const CounterRun& AxisMxtValues();
std::span<const PartGroup> AxisPartGroups();
std::span<const BlockField> AxisMiddleFields();
const CounterRun& AxisMessageCounters();
std::span<const BlockField> AxisClosingFields();

// The part type of the group that the axis's code names; nullptr for an unknown code,
// which writes nothing of its group.
const PartType* PartTypeOf(const PartGroup& group, const DataSetBlock& block, int axis);

// "M01": the attribute of the counter at index (0-based) of the run.
std::string CounterAttribute(const CounterRun& run, int index);
// prefix followed by number in two digits at least ("%02d"): "AXIS-01", "MxT-01", "M01".
std::string NumberedName(const char* prefix, int number);
