// Throughput of CMarkup on the documents the system handles: the export file (built by
// editing; about 5 KB with long-running counter values) and an exchange history of
// 10,000 entries (parsed, appended to).
// Figures: bytes per second for parsing, editing calls per second for building.

#include "xml/Markup.h"

#include <benchmark/benchmark.h>

#ifdef VZ_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdio>
#include <string>

namespace {

std::string Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string TwoDigits(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string Number(long value)
{
    return std::to_string(value);
}

// The editing calls of the export writer, with made-up values; returns the number of calls.
long BuildExport(CMarkup& doc)
{
    long calls = 0;
    auto attribute = [&](const char* name, const std::string& value) {
        doc.AddAttribute(name, value.c_str());
        ++calls;
    };
    auto childAttribute = [&](const char* name, const std::string& value) {
        doc.AddChildAttribute(name, value.c_str());
        ++calls;
    };
    auto child = [&](const std::string& name, const char* text = nullptr) {
        doc.InsertChild(name.c_str(), text);
        ++calls;
    };
    auto step = [&](bool) { ++calls; };

    doc.SetDocument("");
    doc.InsertElement("DUR-Record");
    calls += 2;
    child("SYSTEM");
    step(doc.EnterElement());
    child("Timestamp", "1136073600");
    child("Version", "2.0.0.1");
    child("Started", "1104537600");
    child("RobotSerial", "123456");
    child("RobotYOC", "2002");
    child("CabinetSerial", "00:0C:29:3E:5A:7B#IOB3-4711");
    child("CabinetYOC", "2002");
    step(doc.LeaveElement());

    child("ROBOT");
    step(doc.EnterElement());
    for (const char* name : {"PWUDCOT", "PWUOT", "CT", "CTms", "MT", "MTms", "ES", "QS", "ERS", "ORS", "SCB", "TES2QS"})
        attribute(name, Number(2147483 + name[0]));
    child("MSG-R");
    step(doc.EnterElement());
    attribute("Count", "20");
    for (int m = 1; m <= 20; ++m)
        attribute(("M" + TwoDigits(m)).c_str(), Number(104729L * m));
    step(doc.LeaveElement());
    attribute("AT", Format("%.1lf", 25.5));
    attribute("OTE", Number(3));
    step(doc.LeaveElement());

    child("AXIS");
    step(doc.EnterElement());
    attribute("Count", "6");
    for (int axis = 1; axis <= 6; ++axis) {
        const std::string nn = TwoDigits(axis);
        child("AXIS-" + nn);
        step(doc.EnterElement());
        for (const char* name : {"SRVOT", "SRVCT", "MT", "MTms"})
            attribute(name, Number(98765432L + axis));
        for (const char* name : {"MRS-V", "MRS-T", "MRA-V", "MRA-T", "MTq-V", "MTq-T", "MTP"})
            attribute(name, Format("%.3lf", 98765.125 * axis));
        child("MxT-" + nn);
        childAttribute("Count", "3");
        for (int t = 1; t <= 3; ++t)
            childAttribute(("T" + TwoDigits(t)).c_str(), Format("%.3lf", 1234.5 * t));
        attribute("GTYPE", "ZF94");
        attribute("TEOT", Format("%lf", 61234.5));
        attribute("TEUT", Format("%lf", 41234.25));
        attribute("BTYPE", "BEAR-CROSSROLL");
        attribute("AFE", Format("%lf", 1234567.0));
        attribute("RFE", Format("%lf", 2345678.0));
        attribute("SBD", Format("%.3lf", 0.5));
        attribute("AR", Number(9));
        child("MSG-A" + nn);
        childAttribute("Count", "20");
        for (int m = 1; m <= 20; ++m)
            childAttribute(("M" + TwoDigits(m)).c_str(), Number(1009L * m * axis));
        attribute("AT", Format("%.1lf", 0.0));
        attribute("OTE", Number(0));
        step(doc.LeaveElement());
    }
    step(doc.LeaveElement());
    return calls;
}

const std::string& ExportText()
{
    static const std::string text = [] {
        CMarkup doc;
        BuildExport(doc);
        return doc.GetDocument();
    }();
    return text;
}

const std::string& HistoryText()
{
    static const std::string text = [] {
        const std::string entry = "<XCHG-Robot DURid=\"1104537600\" NodeType=\"XCHG\" Name=\"autodetect\" "
                                  "Date=\"632716704000000000\" POT=\"\" MOT=\"1800500.000000\" SerialNo=\"123457\"/>\r\n";
        std::string history = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<DURrpl>\r\n<Robot>\r\n";
        for (int i = 0; i < 10000; ++i)
            history += entry;
        history += "</Robot>\r\n<Cabinet/>\r\n</DURrpl>\r\n";
        return history;
    }();
    return text;
}

void Parse(benchmark::State& state, const std::string& text)
{
    CMarkup doc;
    for (auto _ : state) {
        bool parsed = doc.SetDocument(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["elements"] = doc.GetNextFree() - 1;
}

void BM_ParseExport(benchmark::State& state)
{
    Parse(state, ExportText());
}

void BM_ParseHistory(benchmark::State& state)
{
    Parse(state, HistoryText());
}

void BM_BuildExportByEditing(benchmark::State& state)
{
    long calls = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CMarkup doc;
        calls += BuildExport(doc);
        bytes = doc.GetDocument().size();
    }
    state.SetItemsProcessed(calls);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// One exchange as it is recorded: parse the whole history, find the section, append an
// entry with its seven attributes, take the text.
void BM_AppendHistoryEntry(benchmark::State& state)
{
    const std::string& text = HistoryText();
    for (auto _ : state) {
        CMarkup doc;
        doc.SetDocument(text);
        doc.FindNextChild("Cabinet");
        doc.EnterElement();
        doc.InsertChild("XCHG-Cabinet");
        doc.EnterElement();
        for (const char* name : {"DURid", "NodeType", "Name", "Date", "POT", "MOT", "SerialNo"})
            doc.AddAttribute(name, "632716704000000000");
        doc.LeaveElement();
        doc.LeaveElement();
        std::string out = doc.GetDocument();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_ParseExport);
BENCHMARK(BM_ParseHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildExportByEditing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendHistoryEntry)->Unit(benchmark::kMicrosecond);

#ifdef VZ_BENCH_PUGIXML
// The same documents through pugixml, as the yardstick for parsing speed.
void PugiParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_PugixmlParseExport(benchmark::State& state)
{
    PugiParse(state, ExportText());
}

void BM_PugixmlParseHistory(benchmark::State& state)
{
    PugiParse(state, HistoryText());
}

BENCHMARK(BM_PugixmlParseExport);
BENCHMARK(BM_PugixmlParseHistory)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
