#pragma once
// The exchange history file, as the data set's commit records exchanges into it.

#include "dataset/ExchangeHistory.h"

class HistoryWriter final : public ExchangeHistory {
public:
    Result Record(const std::string& historyPath, const DataSetBlock& set, const std::string& section,
                  const std::string& component, const std::string& serialNumber) override;
};
