#pragma once
// The exchange history as the cycle hands it to the data set: each recording goes on to the
// history file's writer, and what it gave to a listener (the journal and the state line), as
// only the commit deep in the data set knows when an exchange is recorded.

#include "dataset/ExchangeHistory.h"

#include <functional>
#include <string>
#include <utility>

class ObservedHistory final : public ExchangeHistory {
public:
    using Listener = std::function<void(Result result, const DataSetBlock& set, const std::string& section,
                                        const std::string& component, const std::string& serialNumber)>;

    // writer must outlive this object.
    ObservedHistory(ExchangeHistory& writer, Listener listener) : m_writer(writer), m_listener(std::move(listener))
    { }

    Result Record(const std::string& historyPath, const DataSetBlock& set, const std::string& section,
                  const std::string& component, const std::string& serialNumber) override
    {
        const Result result = m_writer.Record(historyPath, set, section, component, serialNumber);
        m_listener(result, set, section, component, serialNumber);
        return result;
    }

private:
    ExchangeHistory& m_writer;
    Listener m_listener;
};
