#pragma once
// Priority of the calling thread.

namespace platform {

// The calling thread runs only when nothing else wants the processor. False if refused.
bool SetCurrentThreadIdlePriority();

} // namespace platform
