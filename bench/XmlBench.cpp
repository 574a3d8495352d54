// The XML engine against the best libraries, on the same documents in one run: parsing
// by CMarkup, pugixml and tinyxml2 beside a loop that only finds every '<' (the floor no
// parser can beat), and the editing the system does: building the export document and
// appending one entry to an exchange history of growing length.

#include "bench/BenchDocuments.h"
#include "bench/Summary.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"
#include "xml/Markup.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// These are the history lengths in entries; each length gets its own parse, append and file
// benchmarks and a document named "history-N".
constexpr int HISTORY_SIZES[] = {1000, 10000, 100000};

std::string HistoryName(int entries) { return "history-" + std::to_string(entries); }

// Returns the text for a length listed in HISTORY_SIZES, generating it on the first request so
// that each length is built at most once and then shared. A length not in the list gets an empty
// string that lives as long as the program.
const std::string& History(int entries)
{
    static std::string texts[std::size(HISTORY_SIZES)];
    for (std::size_t i = 0; i < std::size(HISTORY_SIZES); ++i) {
        if (HISTORY_SIZES[i] == entries) {
            // An empty slot means the text is not generated yet; the reference returned stays
            // valid because the array is static.
            if (texts[i].empty())
                texts[i] = bench::HistoryText(entries);
            return texts[i];
        }
    }
    static const std::string none;
    return none;
}

const std::vector<bench::NamedDocument>& ParsedDocuments()
{
    // The documents are the export, each history length in increasing order, then the system's own
    // documents. The vector is static, so the texts stay at fixed addresses, which matters because
    // the registered parse benchmarks hold references into it.
    static const std::vector<bench::NamedDocument> documents = [] {
        std::vector<bench::NamedDocument> all{{"export", bench::ExportText()}};
        for (int entries : HISTORY_SIZES)
            all.push_back({HistoryName(entries), History(entries)});
        for (const auto& document : bench::SystemDocuments())
            all.push_back(document);
        return all;
    }();
    return documents;
}

// ---------------------------------------------------------------------------------------
// Parsing. Every engine gets a fresh document object per iteration and copies the text in,
// as the system does (one CMarkup per operation).

bool ParseWithMarkup(const std::string& text)
{
    // Each call builds a new object, so every timed parse includes setting up and tearing down the
    // document, not only the scan.
    CMarkup doc;
    return doc.SetDocument(text);
}

bool ParseWithPugixml(const std::string& text)
{
    pugi::xml_document doc;
    // load_buffer is given the length, so the text needs no terminating zero; its result converts
    // to true on success.
    return doc.load_buffer(text.data(), text.size());
}

bool ParseWithTinyxml2(const std::string& text)
{
    tinyxml2::XMLDocument doc;
    return doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

// What every parser must do at least: look at each byte once to find the markup.
bool FindEveryTagOpen(const std::string& text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::size_t count = 0;
    // memchr jumps to each '<' in turn. Stepping past the hit before the next search keeps it from
    // being found again, and the remaining length end - at shrinks to zero. A text without any '<'
    // counts as not parsed.
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
        ++count;
        ++at;
    }
    // Feeding the count to DoNotOptimize keeps the compiler from dropping the scan as unused.
    benchmark::DoNotOptimize(count);
    return count > 0;
}

// Each engine has a name, used in benchmark names and the summary table, and a function that
// returns true when the text parsed.
struct Engine {
    const char* name;
    bool (*parse)(const std::string&);
};

// This order is the column order of the parse table; "pugixml" and "memchr-floor" must match the
// reference and floor names set in RegisterAll.
constexpr Engine ENGINES[] = {
    {"CMarkup", ParseWithMarkup},
    {"pugixml", ParseWithPugixml},
    {"tinyxml2", ParseWithTinyxml2},
    {"memchr-floor", FindEveryTagOpen},
};

void Parse(benchmark::State& state, const Engine& engine, const std::string& text)
{
    // The document is parsed once before timing, and a document the engine rejects is skipped with
    // an error rather than timed as a fast failure.
    if (!engine.parse(text)) {
        state.SkipWithError("the document does not parse");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.parse(text));
    // Bytes processed is iterations times document size, which makes throughput comparable across
    // documents of any length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// ---------------------------------------------------------------------------------------
// Building the export document by editing. The calls are recorded once with their values
// already formatted, so that the figure is the engine's and not the number formatting's.

struct EditScript {
    // The script records the editing calls BuildExport makes, under the same names as CMarkup's so
    // the template works with either, and plays them back onto a CMarkup. Each recording method
    // returns true, like a successful edit.
    enum Kind { SET_DOCUMENT, INSERT_ELEMENT, INSERT_CHILD, ADD_ATTRIBUTE, ADD_CHILD_ATTRIBUTE, ENTER, LEAVE };
    struct Step {
        Kind kind;
        std::string name;
        std::string value;
        // hasValue keeps a null text apart from an empty one: null is stored as "" with hasValue
        // false and replayed as nullptr.
        bool hasValue;
    };
    std::vector<Step> steps;

    // The argument is dropped; a replay always starts from an empty document.
    bool SetDocument(const char*) { return Add(SET_DOCUMENT, "", nullptr); }
    bool InsertElement(const char* name, const char* text = nullptr) { return Add(INSERT_ELEMENT, name, text); }
    bool InsertChild(const char* name, const char* text = nullptr) { return Add(INSERT_CHILD, name, text); }
    bool AddAttribute(const char* name, const char* value) { return Add(ADD_ATTRIBUTE, name, value); }
    bool AddChildAttribute(const char* name, const char* value) { return Add(ADD_CHILD_ATTRIBUTE, name, value); }
    bool EnterElement() { return Add(ENTER, "", nullptr); }
    bool LeaveElement() { return Add(LEAVE, "", nullptr); }

    bool Add(Kind kind, const char* name, const char* value)
    {
        steps.push_back({kind, name, value ? value : "", value != nullptr});
        return true;
    }

    void Replay(CMarkup& doc) const
    {
        // The steps are applied in recorded order, and the return values of the edits are not
        // looked at.
        for (const Step& step : steps) {
            const char* value = step.hasValue ? step.value.c_str() : nullptr;
            switch (step.kind) {
            case SET_DOCUMENT: doc.SetDocument(""); break;
            case INSERT_ELEMENT: doc.InsertElement(step.name.c_str(), value); break;
            case INSERT_CHILD: doc.InsertChild(step.name.c_str(), value); break;
            case ADD_ATTRIBUTE: doc.AddAttribute(step.name.c_str(), value); break;
            case ADD_CHILD_ATTRIBUTE: doc.AddChildAttribute(step.name.c_str(), value); break;
            case ENTER: doc.EnterElement(); break;
            case LEAVE: doc.LeaveElement(); break;
            }
        }
    }
};

// Formats one double with a printf format into a 64-byte buffer; "%.3lf" with 0.5 gives "0.500".
std::string Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Pads to two digits: 7 gives "07", used for names such as "M07" and "AXIS-03".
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

// The editing calls of the export writer in its order, with made-up values of the same
// widths; returns the number of calls. Doc is CMarkup or the EditScript that records them.
template <typename Doc>
long BuildExport(Doc& doc)
{
    // calls is counted the same way whether Doc records the calls or edits a document. Tracing the
    // calls below gives 2, plus 10 for SYSTEM, 41 for ROBOT and 310 for AXIS (3, then 51 per axis
    // times 6, then 1): 363 in all.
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
    // step takes the bool returned by EnterElement or LeaveElement only so that the call can be
    // written inline; the value is discarded.
    auto step = [&](bool) { ++calls; };

    doc.SetDocument("");
    doc.InsertElement("DUR-Record");
    // SetDocument and InsertElement go straight to doc, so they are counted here by hand.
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
        // Entering the axis element makes the attributes below land on it. MxT-nn and MSG-Ann are
        // not entered; their attributes go on through AddChildAttribute.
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
        // "%lf" gives six decimals, so 61234.5 becomes "61234.500000".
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


const EditScript& ExportScript()
{
    // The recording is made once, on first use; every replay and BM_ParseBuiltExport then share
    // the same calls.
    static const EditScript script = [] {
        EditScript recorded;
        BuildExport(recorded);
        return recorded;
    }();
    return script;
}

void BM_BuildExportByEditing(benchmark::State& state)
{
    // Only the replay into a new CMarkup and taking the text back are timed. Items processed
    // counts one per recorded call, and the bytes counter holds the size of the last document
    // built.
    const EditScript& script = ExportScript();
    std::size_t bytes = 0;
    for (auto _ : state) {
        CMarkup doc;
        script.Replay(doc);
        bytes = doc.GetDocument().size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * script.steps.size()));
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["calls"] = static_cast<double>(script.steps.size());
}

// The same, with the numbers formatted on the way as the writer does.
void BM_BuildExportWithFormatting(benchmark::State& state)
{
    // These are the same calls as the replay, but each iteration also pays for std::to_string and
    // snprintf, so its difference from edit/build-export is the cost of formatting.
    for (auto _ : state) {
        CMarkup doc;
        BuildExport(doc);
        benchmark::DoNotOptimize(doc.GetDocument());
    }
}

// The export document parsed from its text, for the comparison with building it.
void BM_ParseBuiltExport(benchmark::State& state)
{
    CMarkup built;
    // The replay runs before timing, and the text it yields is exactly the document
    // edit/build-export builds.
    ExportScript().Replay(built);
    const std::string text = built.GetDocument();
    for (auto _ : state) {
        CMarkup doc;
        benchmark::DoNotOptimize(doc.SetDocument(text));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

// ---------------------------------------------------------------------------------------
// Appending one entry to a history: the editing of the history writer (find the section,
// add an entry with its seven attributes), in memory and on a file.

void AppendEntry(CMarkup& doc)
{
    // Enters the section found by FindNextChild, then inserts the entry and enters it so that the
    // seven AddAttribute calls land on the entry. The two LeaveElement calls balance the two
    // EnterElement calls.
    doc.FindNextChild("Robot");
    doc.EnterElement();
    doc.InsertChild("XCHG-Robot");
    doc.EnterElement();
    doc.AddAttribute("DURid", "1104537600");
    doc.AddAttribute("NodeType", "XCHG");
    doc.AddAttribute("Name", "autodetect");
    doc.AddAttribute("Date", "632716704000000000");
    doc.AddAttribute("POT", "");
    doc.AddAttribute("MOT", "1800500.000000");
    doc.AddAttribute("SerialNo", "123457");
    doc.LeaveElement();
    doc.LeaveElement();
}

// Parse, take the text back: what any rewrite of the file costs in memory.
void BM_ParseAndText(benchmark::State& state, int entries)
{
    const std::string& text = History(entries);
    for (auto _ : state) {
        CMarkup doc;
        doc.SetDocument(text);
        benchmark::DoNotOptimize(doc.GetDocument());
    }
    // Throughput is stated in bytes of the history text, so the three lengths can be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The summary pairs this benchmark with parse-and-text, so their ratio shows what the append adds
// to a parse and rewrite.
void BM_AppendInMemory(benchmark::State& state, int entries)
{
    const std::string& text = History(entries);
    for (auto _ : state) {
        CMarkup doc;
        doc.SetDocument(text);
        AppendEntry(doc);
        benchmark::DoNotOptimize(doc.GetDocument());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Only the append itself, on a parsed document (parse and copy outside the timing).
void BM_AppendEditOnly(benchmark::State& state, int entries)
{
    const std::string& text = History(entries);
    for (auto _ : state) {
        // The parse and the destruction both run with the timer paused. std::optional lets the
        // document be destroyed by reset at a chosen point, rather than at the end of the loop
        // body while the timer is running.
        state.PauseTiming();
        std::optional<CMarkup> doc(std::in_place);
        doc->SetDocument(text);
        state.ResumeTiming();
        AppendEntry(*doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}

// The file round trip the history writer makes, durable replace included, with and
// without the entry; the file is put back between iterations.
void FileRoundTrip(benchmark::State& state, int entries, bool append)
{
    // The temporary directory and its file last for the whole benchmark.
    const testsupport::TempDir dir;
    const std::string path = dir.File("DURrpl.xml");
    const std::string& text = History(entries);
    for (auto _ : state) {
        state.PauseTiming();
        // Writing the original text back with the timer paused makes every iteration start from
        // the same file; otherwise each timed append would grow the history by one entry.
        platform::ReplaceFileDurably(path, platform::FileRole::Shared, text);
        state.ResumeTiming();
        std::string read;
        // The timed part reads the whole file, parses it, appends the entry if asked to, and
        // replaces the file durably with the resulting text.
        platform::ReadWholeFile(path, platform::FileRole::Shared, read);
        CMarkup doc;
        doc.SetDocument(read);
        if (append)
            AppendEntry(doc);
        platform::ReplaceFileDurably(path, platform::FileRole::Shared, doc.GetDocument());
    }
    // Bytes processed counts the size of the original text, not of the text written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The two variants differ only in the append, so their ratio in the summary isolates its cost on
// file.
void BM_ReadParseWriteFile(benchmark::State& state, int entries) { FileRoundTrip(state, entries, false); }
void BM_AppendOnFile(benchmark::State& state, int entries) { FileRoundTrip(state, entries, true); }

// Registers every benchmark under a slash-separated name and hands the summary reporter the parse
// table and the ratios; all of this must happen before the run.
void RegisterAll(bench::SummaryReporter& summary)
{
    bench::ParseTable table;
    table.reference = "pugixml";
    table.floor = "memchr-floor";
    // The engine names, in ENGINES order, become the table's columns, and the documents, in
    // ParsedDocuments order, its rows.
    for (const Engine& engine : ENGINES)
        table.engines.push_back(engine.name);
    for (const auto& document : ParsedDocuments()) {
        table.documents.push_back(document.name);
        for (const Engine& engine : ENGINES) {
            const std::string& text = document.text;
            // The lambda captures references. They stay valid after RegisterAll returns because
            // engine refers into the static ENGINES array and text into the static vector of
            // ParsedDocuments.
            benchmark::RegisterBenchmark(("parse/" + std::string(engine.name) + "/" + document.name).c_str(),
                                         [&engine, &text](benchmark::State& state) { Parse(state, engine, text); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    summary.SetParseTable(table);

    benchmark::RegisterBenchmark("edit/build-export", BM_BuildExportByEditing)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("edit/build-export-with-formatting", BM_BuildExportWithFormatting)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("edit/parse-built-export", BM_ParseBuiltExport)->Unit(benchmark::kMicrosecond);
    // Each ratio names its two benchmarks by the exact names registered above, with the numerator
    // first.
    summary.AddRatio({"build export by editing / parse it", "edit/build-export", "edit/parse-built-export", 5.0});

    for (int entries : HISTORY_SIZES) {
        const std::string n = std::to_string(entries);
        benchmark::RegisterBenchmark(("history/" + n + "/parse-and-text").c_str(), BM_ParseAndText, entries)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("history/" + n + "/append-in-memory").c_str(), BM_AppendInMemory, entries)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("history/" + n + "/append-edit-only").c_str(), BM_AppendEditOnly, entries)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("history/" + n + "/read-parse-write-file").c_str(), BM_ReadParseWriteFile, entries)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("history/" + n + "/append-on-file").c_str(), BM_AppendOnFile, entries)
            ->Unit(benchmark::kMicrosecond);
        // Only the 100000-entry history passes a nonzero last figure, 2.0; the shorter ones pass
        // 0.0.
        summary.AddRatio({"append to history of " + n + " / read, parse, write it", "history/" + n + "/append-on-file",
                          "history/" + n + "/read-parse-write-file", entries == 100000 ? 2.0 : 0.0});
        summary.AddRatio({"append to history of " + n + " in memory / parse and text",
                          "history/" + n + "/append-in-memory", "history/" + n + "/parse-and-text", 0.0});
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::SummaryReporter summary;
    RegisterAll(summary);
    // RunWithSummary gets the command line and the same reporter that RegisterAll filled in.
    return bench::RunWithSummary(argc, argv, summary);
}
