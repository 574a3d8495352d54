/*
 * Reads the maintenance parameter file into bounded items. ReadParameterFile reads the file with
 * its size capped, parses the text before any zero byte and walks its "Maintenance" children in
 * order. A file that is unreadable, too large or has too many items comes back with no items and
 * the matching verdict. An over-long name only skips its own item and is counted. IsOverLimit
 * condenses the result for the caller.
 */
#include "mainwnd/ParameterFile.h"

#include "platform/Files.h"
#include "xml/Markup.h"

#include <algorithm>
#include <string_view>

namespace {

// The text up to its first zero byte, as the document reader takes it.
std::string_view UpToFirstZero(const std::string& text)
{
    // find gives npos when there is no zero byte, and min then keeps the whole text.
    return std::string_view(text.data(), std::min(text.size(), text.find('\0')));
}

ParameterFile WithVerdict(ParameterFileVerdict verdict)
{
    ParameterFile file;
    file.verdict = verdict;
    return file;
}

} // namespace

ParameterFile ReadParameterFile(const std::string& path)
{
    std::string text;
    // The read is capped one byte above the bound. A file of exactly kLargestParameterFile bytes
    // passes, and one byte more shows up as TooLarge.
    if (platform::ReadWholeFile(path, platform::FileRole::Shared, text, kLargestParameterFile + 1)
            != platform::ReadStatus::Ok
        || text.empty())
        return WithVerdict(ParameterFileVerdict::Unreadable);
    if (text.size() > kLargestParameterFile)
        return WithVerdict(ParameterFileVerdict::TooLarge);

    CMarkup document;
    document.SetDocument(UpToFirstZero(text)); // a rejected text leaves no element to find
    ParameterFile file = WithVerdict(ParameterFileVerdict::Read);
    std::size_t seen = 0;
    while (document.FindNextChild("Maintenance")) {
        // Every item is counted, skipped ones too. The 257th discards all items gathered so far.
        if (++seen > kMostMaintenanceItems)
            return WithVerdict(ParameterFileVerdict::TooManyItems);
        MaintenanceEntry item{document.GetChildAttribute("Name"), document.GetChildAttribute("LastMTC"),
                              document.GetChildAttribute("RPT")};
        if (item.name.size() > kLongestMaintenanceName)
            ++file.namesTooLong;
        else
            file.items.push_back(std::move(item));
    }
    return file;
}

bool IsOverLimit(const ParameterFile& file)
{
    // Unreadable is not a broken bound.
    return file.verdict == ParameterFileVerdict::TooLarge || file.verdict == ParameterFileVerdict::TooManyItems
           || file.namesTooLong != 0;
}
