#pragma once
// Where the data set's commit records the component exchanges it reveals. The data set
// decides what was exchanged and when it is recorded; the history file is written by the
// layer above it (outputs/HistoryWriter.h), which the owner of the set hands in.

#include "dataset/Records.h"

#include <string>

class ExchangeHistory {
public:
    // What recording an exchange gave.
    enum class Result {
        Recorded,    // the history holds the entry: added now, or found there from an earlier attempt
        Unavailable, // no history to add to (missing, without the section, or with bytes it
                     // cannot edit safely); the file was left untouched
        Failed,      // reading or writing the history failed; a later attempt may succeed
    };

    virtual ~ExchangeHistory() = default;

    // Appends one exchange entry of the set whose block is given to the section ("Robot" or
    // "Cabinet") of the history at historyPath, unless the section already holds the same
    // entry of this set (the same component and serial number under the set's Started), so
    // that a retried commit records it once.
    virtual Result Record(const std::string& historyPath, const DataSetBlock& set, const std::string& section,
                          const std::string& component, const std::string& serialNumber) = 0;
};
