#pragma once
// What the thread that connects to the message service needs first.

namespace platform {

// Starts the component runtime for the calling thread and, where no controller installation
// registers the real service, registers the stand-in that logs each message (see
// platform/PostedMessage.h for its line). Called once, before the thread connects; false
// when the runtime cannot start.
bool StartMessageServiceRuntime();

} // namespace platform
