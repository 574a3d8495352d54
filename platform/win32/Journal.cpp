#include "platform/Journal.h"

namespace platform {

// The Windows program has no console and no journal: it stays quiet, as it always was.
void WriteJournalLine(JournalPriority, const std::string&)
{ }

} // namespace platform
