#pragma once
// The counter behind InjectFileFault, shared by both file layers: each file operation asks it
// whether it is the one to fail.

namespace platform {

// Counts one file operation; true when the injected fault says it must fail.
bool FileOperationFails();

} // namespace platform
