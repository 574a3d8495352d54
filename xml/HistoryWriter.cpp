// Appending to the exchange history. The file is created and kept by others; the system
// only adds one entry at the end of a section, editing the document text in place so that
// everything else in the file (declaration, comments, indentation) stays byte for byte.

#include "dataset/DurDataSet.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "xml/Markup.h"
#include "xml/NumberText.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Seconds from 0001-01-01 to 1970-01-01, for dates counted in 100 ns since year 1.
constexpr std::int64_t kSecondsBefore1970 = 62135596800;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::string RecordingDate()
{
    return IntegerText((platform::CurrentTime64() + kSecondsBefore1970) * kTicksPerSecond);
}

// The running time in milliseconds; the counters wrap as unsigned on the controller.
std::string MillisecondsRun(const SystemRecord& system)
{
    const double seconds = static_cast<std::uint32_t>(system.MT);
    const double milliseconds = system.MTms;
    return FixedText(seconds * 1000.0 + milliseconds, 6);
}

// The history's text, up to its first zero byte. False for a missing, empty or unreadable
// file: nothing is recorded then, and the file is left alone.
bool ReadHistory(const std::string& path, std::string& text)
{
    if (platform::ReadWholeFile(path, text) != platform::ReadStatus::Ok)
        return false;
    text.resize(std::strlen(text.c_str()));
    return !text.empty();
}

} // namespace

bool CDurDataSet::RecordExchange(const std::string& section, const std::string& component,
                                 const std::string& serialNumber)
{
    std::string text;
    if (!ReadHistory(HistoryPath, text))
        return false;
    CMarkup document;
    if (!document.SetDocument(text) || !document.FindNextChild(section.c_str()))
        return false;
    document.EnterElement();
    if (!document.InsertChild(("XCHG-" + component).c_str()))
        return false;
    document.EnterElement();
    document.AddAttribute("DURid", IntegerText(Block.Started).c_str());
    document.AddAttribute("NodeType", "XCHG");
    // Marks entries the system found by itself, as opposed to those entered by hand.
    document.AddAttribute("Name", "autodetect");
    document.AddAttribute("Date", RecordingDate().c_str());
    // Every existing history carries POT empty; its meaning was never defined.
    document.AddAttribute("POT", "");
    document.AddAttribute("MOT", MillisecondsRun(Block.System).c_str());
    document.AddAttribute("SerialNo", serialNumber.c_str());
    document.LeaveElement();
    document.LeaveElement();

    const std::string updated = document.GetDocument();
    if (updated.empty())
        return false;
    // A crash or a full disk leaves the old history or the new one, never a cut-off file.
    // Once the entry is in the document it counts as recorded, written back or not.
    platform::ReplaceFileDurably(HistoryPath, updated);
    return true;
}
