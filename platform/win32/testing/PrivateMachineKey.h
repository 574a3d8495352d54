#pragma once
// A registry of its own for one test: while the object lives, HKEY_LOCAL_MACHINE of this
// process stands for a fresh key below HKEY_CURRENT_USER\Software\VORoziverTests\Store, so
// that test processes running side by side never share the settings key. The key and
// everything below it go with the object. One object at a time per process.
//
// Import and Export speak the registry-export text the settings tests write: a header line,
// [HKEY_LOCAL_MACHINE\...] sections, and "name"=dword:XXXXXXXX, "name"="text" (with \\ and
// \" escapes), "name"=hex:.. and "name"=hex(N):.. value lines ("@" for the default value).

#include <string>
#include <vector>

namespace platform::testing {

class PrivateMachineKey {
public:
    PrivateMachineKey();
    ~PrivateMachineKey();
    PrivateMachineKey(const PrivateMachineKey&) = delete;
    PrivateMachineKey& operator=(const PrivateMachineKey&) = delete;

    // False when the key could not be made or put in place of HKEY_LOCAL_MACHINE.
    bool IsReady() const;
    // The key's full path, HKEY_CURRENT_USER\...
    std::string Path() const { return "HKEY_CURRENT_USER\\" + m_name; }

    // Empties the private key and fills it from the text. Sections of other roots are
    // skipped. False, with what was not understood in error, when a line cannot be read.
    bool Import(const std::string& text, std::string& error) const;

    // The keys that hold values or have no subkeys, as sections in the order the registry
    // lists them. The registry keeps no order of values: those named in valueOrder come
    // first in that order, any others after them. Empty when there are no keys.
    std::string Export(const std::vector<std::string>& valueOrder) const;

    // Turns every later creation of the key keyPath (below HKEY_LOCAL_MACHINE) away: its
    // parent becomes volatile, and a volatile key takes no lasting subkey.
    bool RefuseCreationOf(const std::string& keyPath);

private:
    void* m_root = nullptr; // HKEY
    std::string m_name;     // below HKEY_CURRENT_USER
};

} // namespace platform::testing
