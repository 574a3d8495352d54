#pragma once
// The figures of the export file, field by field, in the order the file carries them: each
// field's attribute name, its number form and how it is formed over the polls of a set.
// The export writer writes the file from these tables and the metrics file publishes the
// same figures from them, so that the two can never disagree on a field or its value.

#include "dataset/Records.h"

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

// One numeric attribute of the ROBOT element or of every AXIS-nn element.
struct ExportField {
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
struct ExportCounterRun {
    const char* prefix; // of each attribute: "M" gives M01 ... M20
    int count;
    int decimals;
    FieldFormed formed;
    double (*value)(const DataSetBlock& block, int axis, int index);
};

// A gear or bearing type: its code, the type text and the fields written only for it.
struct ExportPartType {
    std::int32_t code;
    const char* typeText;
    const ExportField* fields;
    int fieldCount;
};

struct ExportPartGroup {
    const char* typeAttribute; // "GTYPE", "BTYPE"
    std::int32_t (*code)(const DataSetBlock& block, int axis);
    const ExportPartType* types;
    int typeCount;
};

// A table and its length.
template <typename T>
struct FieldSpan {
    const T* begin_;
    int size_;
    const T* begin() const { return begin_; }
    const T* end() const { return begin_ + size_; }
};

// ROBOT: its leading attributes, MSG-R, then its closing ones (AT, OTE).
FieldSpan<ExportField> RobotLeadingFields();
const ExportCounterRun& RobotMessageCounters();
FieldSpan<ExportField> RobotClosingFields();

// AXIS-nn: its leading attributes, MxT-nn, the gear and bearing groups, the attributes after
// them, MSG-Ann, then its closing ones (AT, OTE).
FieldSpan<ExportField> AxisLeadingFields();
const ExportCounterRun& AxisMxtValues();
FieldSpan<ExportPartGroup> AxisPartGroups();
FieldSpan<ExportField> AxisMiddleFields();
const ExportCounterRun& AxisMessageCounters();
FieldSpan<ExportField> AxisClosingFields();

// The part type of the group that the axis's code names; nullptr for an unknown code,
// which writes nothing of its group.
const ExportPartType* PartTypeOf(const ExportPartGroup& group, const DataSetBlock& block, int axis);

// A field's value as the export file writes it.
std::string FieldText(const ExportField& field, const DataSetBlock& block, int axis);
std::string CounterText(const ExportCounterRun& run, const DataSetBlock& block, int axis, int index);
// "M01": the attribute of the counter at index (0-based) of the run.
std::string CounterAttribute(const ExportCounterRun& run, int index);
