#pragma once
// The export file: the web front end's whole view of the data set.

#include "dataset/Records.h"

#include <string>

// Rebuilds the export file at path from the data set's block, with the current time as its
// time stamp, and swaps it in whole: a reader sees the previous document or the new one,
// never a mix. False when the new document could not be put in place; the old one then stays.
bool WriteExport(const DataSetBlock& block, const std::string& path);
