#pragma once
// The metrics file: the data set's figures and the service's health in the text format that
// the text file collectors of the usual host agents publish, so that a fleet of controllers
// is watched by the monitoring it already has. Rewritten whole after every poll; the
// collector must never see half a file.

#include "dataset/Records.h"
#include "outputs/MaintenanceDueTime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the polls have gone since start.
struct PollHealth {
    std::int64_t lastSuccessTime = 0; // 0: no complete poll since start
    std::int64_t lastFailureTime = 0; // 0: no failed poll since start
    std::uint64_t polls = 0;          // full polls attempted
    std::uint64_t failedPolls = 0;    // of those, the ones that did not complete
    std::uint64_t rejectedRecords = 0;
    std::uint64_t refusedRecords = 0; // replies refused because the data set could not be stored
    bool storingFails = false;        // the data set cannot be stored now: replies are refused
    bool linkUp = false; // connected to the controller after the last poll
    std::uint64_t unaskedFrameCloses = 0; // connections closed for frames nobody asked for
    bool parameterFileOverLimit = false;  // the last reading of the parameter file broke a bound
    std::uint64_t remindersHeldBack = 0;  // due reminders not posted for the daily limit, since start
    std::int32_t powerState = 0;
};

// The file's size limit. The data set's figures and the health take about 40 KB; the
// maintenance items, within the parameter file's bounds, at most about 860 KB more (256 names
// of 256 bytes that are not UTF-8). Should they come to more, they are left out rather than
// the file grown.
inline constexpr std::size_t kLargestMetricsFile = 2u << 20;

// The whole file: the export's figures from its field tables, labelled by the set's robot and
// cabinet (and axis), then the health of the polls, the data set's times and the maintenance
// items. Names are all fixed here; only label values come from outside, escaped.
std::string RenderMetrics(const DataSetBlock& block, bool setYoung, const PollHealth& health,
                          const std::vector<MaintenanceDueTime>& maintenance);

// Replaces the file at path with text through a new file beside it, so that a collector reads
// the old file or the new one; not flushed to the disk. A link at path, or on the way to it,
// is followed only when root or this account made it, as for the export. False when the new file is not in place
// (on Windows also while a reader holds the old one); the old one then stays.
bool WriteMetricsFile(const std::string& path, const std::string& text);
