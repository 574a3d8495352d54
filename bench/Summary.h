#pragma once
// Prints, after the usual per-benchmark lines, the figures that only make sense side by
// side: parsing speeds against pugixml and against the memchr floor, and ratios between
// two benchmarks (what a target compares). Benchmarks are found by name.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Ratio {
    std::string label;
    std::string numerator;   // benchmark name
    std::string denominator; // benchmark name
    double limit = 0;        // the target's limit on numerator / denominator; 0 = none
};

struct ParseTable {
    std::vector<std::string> engines;   // column order; engines[0] is the one compared
    std::string reference;              // engine the ratio is taken against
    std::string floor;                  // the memchr floor's engine name
    std::vector<std::string> documents; // row order
    // Parse benchmarks are named "parse/<engine>/<document>".
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void AddRatio(Ratio ratio) { m_ratios.push_back(std::move(ratio)); }
    void SetParseTable(ParseTable table) { m_parse = std::move(table); }
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figure {
        double cpuSeconds = 0;  // per iteration
        double realSeconds = 0; // per iteration
        double bytesPerSecond = 0;
    };
    std::map<std::string, Figure> m_figures;
    std::vector<Ratio> m_ratios;
    ParseTable m_parse;

    void PrintParseTable() const;
    void PrintTimes() const;
    void PrintRatios() const;
};

// Runs the registered benchmarks with the summary; the body of main.
int RunWithSummary(int argc, char** argv, SummaryReporter& reporter);

} // namespace bench
