#pragma once
// The service's journal: one line for each change of its state, with a priority, so that an
// administrator reads afterwards what happened while nobody watched (journalctl -u voroziver).
//
// On Linux each line goes to standard error, prefixed with the syslog priority ("<3>" ...
// "<6>") that the journal reads from a unit's output, in one write, so that lines of two
// threads never interleave. On Windows nothing is written: the program runs without a
// console, started at logon, and stays as quiet as it always was; its state is in the files it
// writes.

#include <string>

namespace platform {

// The syslog priorities the service uses.
enum class JournalPriority {
    Error = 3, // something the service must do fails: data may be lost, a file is not written
    Warning = 4, // the service works around something: the controller is away, replies are refused
    Notice = 5, // a normal but significant change: start, stop, a problem gone, a commit
    Info = 6, // routine news: reminders posted
};

// Writes one line. text is one line without its end; control characters in it (a line
// break from a file name, say) become spaces, so that it stays one line.
void WriteJournalLine(JournalPriority priority, const std::string& text);

// The bytes of one line as the Linux program writes them: the priority prefix, text with its
// control characters replaced, and the line end.
std::string JournalLineBytes(JournalPriority priority, const std::string& text);

} // namespace platform
