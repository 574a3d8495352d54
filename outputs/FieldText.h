#pragma once
// The value of a field of the data set's table in the number form the export file writes,
// which the metrics file publishes unchanged.

#include "dataset/FieldTable.h"

#include <string>

std::string FieldText(const BlockField& field, const DataSetBlock& block, int axis);
std::string CounterText(const CounterRun& run, const DataSetBlock& block, int axis, int index);
