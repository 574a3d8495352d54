#pragma once
// Priority of the calling thread.

namespace platform {

// The calling thread runs only when nothing else wants the processor. False if refused.
bool SetCurrentThreadIdlePriority();
// The calling thread competes for the processor as an ordinary thread does, whatever the
// thread that started it runs at. False if refused.
bool SetCurrentThreadNormalPriority();

} // namespace platform
