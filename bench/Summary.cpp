#include "bench/Summary.h"

#include <cstdio>

namespace bench {
namespace {

double ToSeconds(double value, benchmark::TimeUnit unit)
{
    return value / benchmark::GetTimeUnitMultiplier(unit);
}

std::string TimeText(double seconds)
{
    char text[32];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        Figure figure;
        figure.cpuSeconds = ToSeconds(run.GetAdjustedCPUTime(), run.time_unit);
        figure.realSeconds = ToSeconds(run.GetAdjustedRealTime(), run.time_unit);
        const auto bytes = run.counters.find("bytes_per_second");
        if (bytes != run.counters.end())
            figure.bytesPerSecond = bytes->second.value;
        // With repetitions the fastest counts: on a shared machine the others only add noise.
        const auto [known, inserted] = m_figures.emplace(run.benchmark_name(), figure);
        if (!inserted && figure.cpuSeconds < known->second.cpuSeconds)
            known->second = figure;
    }
}

void SummaryReporter::Finalize()
{
    ConsoleReporter::Finalize();
    PrintParseTable();
    PrintTimes();
    PrintRatios();
    std::fflush(stdout);
}

void SummaryReporter::PrintParseTable() const
{
    if (m_parse.engines.empty())
        return;
    const auto speed = [&](const std::string& engine, const std::string& document) {
        const auto found = m_figures.find("parse/" + engine + "/" + document);
        return found == m_figures.end() ? 0.0 : found->second.bytesPerSecond / 1e6;
    };
    std::printf("\nParsing, MB/s of CPU time (1 MB = 10^6 bytes)\n%-22s", "document");
    for (const auto& engine : m_parse.engines)
        std::printf(" %12s", engine.c_str());
    std::printf(" %14s %14s\n", ("vs " + m_parse.reference).c_str(), ("of " + m_parse.floor).c_str());
    for (const auto& document : m_parse.documents) {
        if (speed(m_parse.engines.front(), document) <= 0)
            continue; // left out of this run
        std::printf("%-22s", document.c_str());
        for (const auto& engine : m_parse.engines)
            std::printf(" %12.0f", speed(engine, document));
        const double own = speed(m_parse.engines.front(), document);
        const double reference = speed(m_parse.reference, document);
        const double floor = speed(m_parse.floor, document);
        std::printf(" %13.2fx %13.0f%%\n", reference > 0 ? own / reference : 0.0, floor > 0 ? 100 * own / floor : 0.0);
    }
}

void SummaryReporter::PrintTimes() const
{
    std::printf("\nTime per operation (CPU of the measuring thread / wall)\n");
    for (const auto& [name, figure] : m_figures) {
        if (name.rfind("parse/", 0) == 0)
            continue;
        std::printf("%-52s %12s %12s\n", name.c_str(), TimeText(figure.cpuSeconds).c_str(),
                    TimeText(figure.realSeconds).c_str());
    }
}

void SummaryReporter::PrintRatios() const
{
    if (m_ratios.empty())
        return;
    std::printf("\nRatios of CPU time\n");
    for (const Ratio& ratio : m_ratios) {
        const auto numerator = m_figures.find(ratio.numerator);
        const auto denominator = m_figures.find(ratio.denominator);
        if (numerator == m_figures.end() || denominator == m_figures.end() || denominator->second.cpuSeconds <= 0) {
            continue; // left out of this run
        }
        const double value = numerator->second.cpuSeconds / denominator->second.cpuSeconds;
        std::printf("%-60s %8.2f", ratio.label.c_str(), value);
        if (ratio.limit > 0)
            std::printf("   target <= %.1f: %s", ratio.limit, value <= ratio.limit ? "met" : "MISSED");
        std::printf("\n");
    }
}

int RunWithSummary(int argc, char** argv, SummaryReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
