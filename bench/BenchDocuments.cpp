/*
 * Builds the inputs the benchmarks run on. MakeDataSet merges simulator-generated record bytes
 * into a fresh data set. ExportText writes such a set with the export writer in a temporary
 * folder, reads the file back and removes the folder. HistoryText builds exchange-history XML in
 * memory, and SystemDocuments reads a fixed list of installed XML files. ExportText and
 * SystemDocuments build their result in a function-local static on the first call and return that
 * same object afterwards.
 */
#include "bench/BenchDocuments.h"

#include "dataset/Merge.h"
#include "dataset/SerialTexts.h"
#include "outputs/ExportWriter.h"
#include "tools/simulator/RecordGenerator.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bench {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, because the iterator reads nothing.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CDurDataSet MakeDataSet(const std::string& dir)
{
    const simulator::Identity identity;
    SystemRecord system{};
    // The third argument is 0 for the system record and axis + 1 for each axis. The bytes are
    // copied raw into the record, so each generated buffer must hold at least sizeof of its
    // record.
    const auto systemBytes = simulator::GenerateRecordBytes(1, 0, 0, identity);
    std::memcpy(&system, systemBytes.data(), sizeof system);
    CDurDataSet set;
    // The set is named by the serial texts of the generated system record, and all four of its
    // files lie in dir.
    set.Init(RobotSerialText(system), CabinetSerialText(system), dir + "/DURdat.bin", dir + "/DURdat.bak",
             dir + "/$DURtmp.bin", dir + "/DURrpl.xml");
    MergeSystem(set.Block.System, system);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        AxisRecord record{};
        const auto bytes = simulator::GenerateRecordBytes(1, 0, axis + 1, identity);
        std::memcpy(&record, bytes.data(), sizeof record);
        MergeAxis(set.Block.Axes[axis], record);
    }
    return set;
}

const std::string& ExportText()
{
    // The lambda runs once per process. Later calls get the cached text while the folder is
    // already gone.
    static const std::string text = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "voroziver-bench-export";
        std::filesystem::create_directories(dir);
        const CDurDataSet set = MakeDataSet(dir.string());
        const std::string path = (dir / "DURexp.xml").string();
        // The writer only writes to a file, so the text is obtained by reading that file back.
        WriteExport(set.Block, path);
        std::string written = ReadFileText(path);
        std::filesystem::remove_all(dir);
        return written;
    }();
    return text;
}

std::string HistoryText(int entries)
{
    const auto entry = [](const char* component, int i) {
        // Adding i to each number keeps every entry's DURid, Date and SerialNo distinct from the
        // others.
        return std::string("<XCHG-") + component + " DURid=\"" + std::to_string(1104537600 + i) +
               "\" NodeType=\"XCHG\" Name=\"autodetect\" Date=\"" + std::to_string(632716704000000000LL + i) +
               "\" POT=\"\" MOT=\"1800500.000000\" SerialNo=\"" + std::to_string(123457 + i) + "\"/>\r\n";
    };
    std::string history = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<DURrpl>\r\n<Robot>\r\n";
    // The first entries / 2 entries (rounded down) go under Robot. The rest go under Cabinet,
    // alternating IOB3 for even i and Cabinet for odd i. For 5 entries, Robot gets i = 0 and 1,
    // and Cabinet gets IOB3 (2), Cabinet (3), IOB3 (4).
    for (int i = 0; i < entries / 2; ++i)
        history += entry("Robot", i);
    history += "</Robot>\r\n<Cabinet>\r\n";
    for (int i = entries / 2; i < entries; ++i)
        history += entry(i % 2 ? "Cabinet" : "IOB3", i);
    history += "</Cabinet>\r\n</DURrpl>\r\n";
    return history;
}

const std::vector<NamedDocument>& SystemDocuments()
{
    static const std::vector<NamedDocument> documents = [] {
        const std::pair<const char*, const char*> files[] = {
            {"xkb base.xml", "/usr/share/X11/xkb/rules/base.xml"},
            {"freedesktop.org.xml", "/usr/share/mime/packages/freedesktop.org.xml"},
            {"iso_639-3.xml", "/usr/share/xml/iso-codes/iso_639-3.xml"},
        };
        std::vector<NamedDocument> found;
        for (const auto& [name, path] : files) {
            std::string text = ReadFileText(path);
            // An empty text stands for both a missing file and an empty one, and either is left
            // out. The vector may therefore be empty, and it keeps the order of the table above.
            if (!text.empty())
                found.push_back({name, std::move(text)});
        }
        return found;
    }();
    return documents;
}

} // namespace bench
