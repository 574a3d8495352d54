#pragma once
// The fault layer as the tests of the file users drive it: in the way of one user's file
// operations for the life of a fixture, failing operation N once, or N and every one after it
// (a crash at that point).

#include "tests/support/FaultInjectionFileSystem.h"
#include "tests/support/ScopedFileSystem.h"

#include <functional>

namespace testsupport {

struct FileFault {
    int FailAt = 0;          // 1-based number of the operation to fail, counted from Inject; 0: none
    bool Persistent = false; // every operation after that one fails as well
};

class FileFaults {
public:
    explicit FileFaults(FileUser user = FileUser::FileFunctions)
        : m_layer(CurrentFileSystemOf(user)), m_installed(m_layer, user)
    {
    }

    // Counting starts anew.
    void Inject(FileFault fault)
    {
        if (fault.Persistent && fault.FailAt > 0)
            m_layer.FailFrom(fault.FailAt);
        else
            m_layer.FailOnceAt(fault.FailAt);
    }
    void Clear() { Inject(FileFault{}); }
    // Operations counted since the last Inject or Clear.
    int Counted() const { return m_layer.Operations(); }
    FaultInjectionFileSystem& Layer() { return m_layer; }

private:
    FaultInjectionFileSystem m_layer;
    ScopedFileSystem m_installed;
};

// Runs body(failAt) for failAt = 1, 2, ... until it returns true, which it does once the
// operation under test completed before reaching failAt (the count shows it), and at most
// maxRuns times. Returns the failAt of that run, or 0 when the bound came first.
inline int ForEachFileFault(int maxRuns, const std::function<bool(int failAt)>& body)
{
    for (int failAt = 1; failAt <= maxRuns; ++failAt)
        if (body(failAt))
            return failAt;
    return 0;
}

} // namespace testsupport
