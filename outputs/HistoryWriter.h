#pragma once
// The exchange history file, as the data set's commit records exchanges into it.

#include "dataset/ExchangeHistory.h"

#include <cstddef>

// The largest history appended to: about 80,000 entries, where a real one gains a few a
// year. The web server's account may write the file; a larger one is left as it is rather
// than read, parsed and copied in memory (about four times its size at the peak).
inline constexpr std::size_t kLargestHistory = 8u << 20;

class HistoryWriter final : public ExchangeHistory {
public:
    Result Record(const std::string& historyPath, const DataSetBlock& set, const std::string& section,
                  const std::string& component, const std::string& serialNumber) override;
};
