// Appending to the exchange history. The file is created and kept by others; the system
// only adds one entry at the end of a section, editing the document text in place so that
// everything else in the file (declaration, comments, indentation) stays byte for byte.

#include "outputs/HistoryWriter.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "xml/Markup.h"
#include "outputs/NumberText.h"

#include <cstdint>
#include <string>

namespace {

using Result = ExchangeHistory::Result;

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

// Reads the history's text. Unavailable for a missing, empty, oversized file or one with a
// zero byte (the editor would lose what follows it); Failed when it is there but cannot be
// read now.
ExchangeHistory::Result ReadHistory(const std::string& path, std::string& text)
{
    switch (platform::ReadWholeFile(path, platform::FileRole::Shared, text, kLargestHistory + 1)) {
    case platform::ReadStatus::Ok:
        break;
    case platform::ReadStatus::Missing:
        return Result::Unavailable;
    case platform::ReadStatus::CannotOpen:
    case platform::ReadStatus::ReadFailed:
        return Result::Failed;
    }
    if (text.empty() || text.size() > kLargestHistory || text.find('\0') != std::string::npos)
        return Result::Unavailable;
    return Result::Recorded;
}

// The section already holds this entry: an earlier attempt to commit the same set recorded it.
bool HoldsEntry(const std::string& text, const std::string& section, const std::string& element,
                const std::string& setId, const std::string& serialNumber)
{
    CMarkup document;
    if (!document.SetDocument(text) || !document.FindNextChild(section.c_str()))
        return false;
    document.EnterElement();
    while (document.FindNextChild(element.c_str()))
        if (document.GetChildAttribute("DURid") == setId && document.GetChildAttribute("SerialNo") == serialNumber)
            return true;
    return false;
}

} // namespace

ExchangeHistory::Result HistoryWriter::Record(const std::string& historyPath, const DataSetBlock& set,
                                              const std::string& section, const std::string& component,
                                              const std::string& serialNumber)
{
    std::string text;
    const Result read = ReadHistory(historyPath, text);
    if (read != Result::Recorded)
        return read;
    const std::string element = "XCHG-" + component;
    const std::string setId = IntegerText(set.Started);
    if (HoldsEntry(text, section, element, setId, serialNumber))
        return Result::Recorded;

    CMarkup document;
    if (!document.SetDocument(text) || !document.FindNextChild(section.c_str()))
        return Result::Unavailable;
    document.EnterElement();
    if (!document.InsertChild(element.c_str()))
        return Result::Unavailable;
    document.EnterElement();
    document.AddAttribute("DURid", setId.c_str());
    document.AddAttribute("NodeType", "XCHG");
    // Marks entries the system found by itself, as opposed to those entered by hand.
    document.AddAttribute("Name", "autodetect");
    document.AddAttribute("Date", RecordingDate().c_str());
    // Every existing history carries POT empty; its meaning was never defined.
    document.AddAttribute("POT", "");
    document.AddAttribute("MOT", MillisecondsRun(set.System).c_str());
    document.AddAttribute("SerialNo", serialNumber.c_str());
    document.LeaveElement();
    document.LeaveElement();

    const std::string updated = document.GetDocument();
    if (updated.empty())
        return Result::Unavailable;
    // A crash or a full disk leaves the old history or the new one, never a cut-off file;
    // a failed write is tried again by the next attempt to commit.
    return platform::ReplaceFileDurably(historyPath, platform::FileRole::Shared, updated) ? Result::Recorded : Result::Failed;
}
