#include "platform/Journal.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Whether standard error was open when the program began. A service started with it closed
// would otherwise write its journal into whatever file later took descriptor 2, a data
// file perhaps.
const bool kStandardErrorOpenAtStart = ::fcntl(STDERR_FILENO, F_GETFD) != -1;

} // namespace

void WriteJournalLine(JournalPriority priority, const std::string& text)
{
    if (!kStandardErrorOpenAtStart)
        return;
    const std::string line = JournalLineBytes(priority, text);
    // One write for the whole line; only a signal before any byte went out makes it try again.
    // A journal that cannot take the line loses it: the service goes on all the same.
    ssize_t written = -1;
    do
        written = ::write(STDERR_FILENO, line.data(), line.size());
    while (written < 0 && errno == EINTR);
}

} // namespace platform
