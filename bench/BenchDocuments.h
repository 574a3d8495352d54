#pragma once
// The documents the benchmarks work on, each built once per process: the export file as
// the system writes it, exchange histories of any length, and large XML files that Debian
// installs on every machine (read from disk; empty when the package is missing).

#include "dataset/DurDataSet.h"

#include <string>
#include <vector>

namespace bench {

struct NamedDocument {
    std::string name;
    std::string text;
};

// A data set filled with seven merged records of the simulated controller, as after the
// first poll, with its four file paths in dir (which must exist).
CDurDataSet MakeDataSet(const std::string& dir);

// The export file of MakeDataSet's set, written by the system's own writer.
const std::string& ExportText();

// An exchange history with entries spread over its Robot and Cabinet sections.
std::string HistoryText(int entries);

// base.xml (xkb-data), freedesktop.org.xml (shared-mime-info), iso_639-3.xml (iso-codes);
// those not installed are left out.
const std::vector<NamedDocument>& SystemDocuments();

// The whole file, or empty.
std::string ReadFileText(const std::string& path);

} // namespace bench
