#pragma once
// What the user-interface thread's message loop is told from outside the process.

namespace platform {

enum class Notice { End, Suspend, Resume, Reload };

} // namespace platform
