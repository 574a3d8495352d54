#pragma once
// For tests only: plays a COM runtime that runs out of memory.

namespace platform {

// Lets the next `allowed` string and array allocations of the runtime succeed and fails
// every one after them, as when memory runs out; a negative value ends the failures. The
// failures are a layer over the current environment until they end.
void FailComAllocationsAfter(int allowed);

} // namespace platform
