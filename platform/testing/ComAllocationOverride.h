#pragma once
// For tests only: lets a test library refuse allocations of the in-process COM runtime, as
// when memory runs out.

namespace platform::testing {

// Asked before each string and array allocation of the runtime; false fails the allocation.
using ComAllocationGate = bool (*)();

// Makes gate the one the runtime asks; nullptr lets every allocation through again.
void InstallComAllocationGate(ComAllocationGate gate);

} // namespace platform::testing
