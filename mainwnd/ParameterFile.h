#pragma once
// The parameter file: the maintenance items that the front end keeps in the data directory,
// read within bounds. The web server's account writes the file, so nothing in it may make the
// service grow without limit: a real installation has a few dozen items whose names are a
// few words, and each bound below leaves ample room above that.

#include <cstddef>
#include <string>
#include <vector>

// A larger file is not read at all, as one that cannot be opened.
inline constexpr std::size_t kLargestParameterFile = 1u << 20;
// A file with more "Maintenance" items counts as a bad file: no item of it is used.
inline constexpr std::size_t kMostMaintenanceItems = 256;
// An item whose name is longer, in bytes with entity references decoded, is skipped: the
// name goes into every reminder and into the metrics file.
inline constexpr std::size_t kLongestMaintenanceName = 256;
// Reminders posted by one daily check; the further due items wait for the next day's check.
inline constexpr std::size_t kMostRemindersADay = 64;

// One "Maintenance" item as the file has it.
struct MaintenanceEntry {
    std::string name;       // attribute "Name"
    std::string lastText;   // attribute "LastMTC"; empty: counted from the start of the data set
    std::string monthsText; // attribute "RPT"
};

enum class ParameterFileVerdict {
    Read,         // the items within the bounds, in file order
    Unreadable,   // missing, cannot be opened or read, or empty
    TooLarge,     // larger than kLargestParameterFile
    TooManyItems, // more than kMostMaintenanceItems items
};

struct ParameterFile {
    ParameterFileVerdict verdict = ParameterFileVerdict::Unreadable;
    std::vector<MaintenanceEntry> items; // empty unless Read
    std::size_t namesTooLong = 0;        // items skipped for a name longer than the bound
};

// Reads the file at path. Text after a zero byte is not looked at; a text that is not a
// document has no items.
ParameterFile ReadParameterFile(const std::string& path);

// True when the file broke one of the bounds above.
bool IsOverLimit(const ParameterFile& file);
