#pragma once
// The service's binary data files as the end-to-end tests prepare and check them.

#include "DataSets.h"
#include "Ledger.h"
#include "Programs.h"
#include "dataset/Records.h"
#include "tests/support/BlockFiles.h"
#include "tools/inspector/BlockJson.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace e2e {

inline void WriteCommittedSet(const ServiceFiles& files, const DataSetBlock& block)
{
    testsupport::WriteFile(files.DataFile(kDataFile), BlockBytes(block));
    testsupport::WriteFile(files.DataFile(kBackupFile), BlockBytes(block));
}

// The totals in the file as the inspector shows them equal those of expected.
inline void ExpectInspectedTotals(const std::string& path, const DataSetBlock& expected)
{
    const Inspection inspection = Inspect(path);
    ASSERT_EQ(inspection.status, 0) << path << " is not a whole data block";
    const std::string wanted = BlockToJson(expected, path);
    EXPECT_EQ(JsonMember(inspection.json, "ROBOT"), JsonMember(wanted, "ROBOT")) << path;
    EXPECT_EQ(JsonMember(inspection.json, "AXIS"), JsonMember(wanted, "AXIS")) << path;
}

inline bool ExportParses(const std::string& path)
{
    CMarkup document;
    return document.SetDocument(testsupport::ReadFile(path));
}

} // namespace e2e
