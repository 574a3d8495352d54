#pragma once
// A settings-store file of its own for each test, named through VOROZIVER_REGISTRY.

#include "support/TempDir.h"

#include <cstdlib>
#include <string>

namespace testsupport {

class StoreFile {
public:
    StoreFile() : m_path(m_dir.File("registry.reg")) { ::setenv("VOROZIVER_REGISTRY", m_path.c_str(), 1); }
    ~StoreFile() { ::unsetenv("VOROZIVER_REGISTRY"); }

    const std::string& Path() const { return m_path; }
    const TempDir& Dir() const { return m_dir; }
    void Write(const std::string& content) const { WriteFile(m_path, content); }
    std::string Read() const { return ReadFile(m_path); }

private:
    TempDir m_dir;
    std::string m_path;
};

// The settings key's section with the given value lines.
inline std::string SettingsKey(const std::string& lines)
{
    return "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n" + lines;
}

// All fifteen values, with the default values.
inline std::string CompleteSettings(const std::string& dataDir = "/var/www/html/DUR/Data/")
{
    return "\"DBFirstUpdateTime\"=dword:0000000a\n"
           "\"DBObserveTime\"=dword:00000005\n"
           "\"DBUpdateTime\"=dword:0000000a\n"
           "\"LoopDelayTime\"=dword:000003e8\n"
           "\"DURpath\"=\"" + dataDir + "\"\n"
           "\"DURstate\"=dword:00000001\n"
           "\"TCPport\"=dword:00001770\n"
           "\"VxWorksHost\"=\"127.0.0.1\"\n"
           "\"DURdat\"=\"DURdat.bin\"\n"
           "\"DURbak\"=\"DURdat.bak\"\n"
           "\"DURpar\"=\"DURpar.xml\"\n"
           "\"DURcmd\"=\"DURcmd.xml\"\n"
           "\"DURmtc\"=\"DURmtc.xml\"\n"
           "\"DURrpl\"=\"DURrpl.xml\"\n"
           "\"DURexp\"=\"DURexp.xml\"\n";
}

// lines with the line of one value replaced (or removed, when replacement is empty).
inline std::string WithValue(std::string lines, const std::string& name, const std::string& replacement)
{
    const std::string start = "\"" + name + "\"=";
    const std::size_t at = lines.find(start);
    if (at == std::string::npos)
        return lines + replacement;
    const std::size_t end = lines.find('\n', at) + 1;
    return lines.replace(at, end - at, replacement);
}

} // namespace testsupport
