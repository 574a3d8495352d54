#pragma once
// The settings as the text of a registry export: what the tests write into the service's
// settings file or store, built in one way for every suite.

#include "config/SettingsDefaults.h"
#include "platform/RegistryTextFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

inline constexpr char kExportHeader[] = "Windows Registry Editor Version 5.00\n\n";
inline constexpr char kSettingsSection[] = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]\n";
inline constexpr char kVersionSection[] = "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Version]\n";

// The settings key's section with the given value lines.
inline std::string SettingsKey(const std::string& lines) { return kExportHeader + (kSettingsSection + lines); }

// The version key's section (the installation directory) with the given value lines.
inline std::string VersionKey(const std::string& lines) { return kExportHeader + (kVersionSection + lines); }

// text as a quoted string of a registry-export text.
inline std::string Quoted(const std::string& text) { return platform::QuoteRegistryText(text); }

// A 32-bit value as an export writes it: "dword:" and eight hexadecimal digits.
inline std::string DwordText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
    return text;
}

// The line of one 32-bit value.
inline std::string DwordLine(const std::string& name, std::uint32_t value)
{
    return "\"" + name + "\"=" + DwordText(value) + "\n";
}

// The line of one text value.
inline std::string TextLine(const std::string& name, const std::string& text)
{
    return "\"" + name + "\"=" + Quoted(text) + "\n";
}

// All fifteen values, with the program's default values.
inline std::string CompleteSettings(const std::string& dataDir = settings_defaults::kPath,
                                    const std::string& host = settings_defaults::kHost)
{
    return "\"DBFirstUpdateTime\"=dword:0000000a\n"
           "\"DBObserveTime\"=dword:00000005\n"
           "\"DBUpdateTime\"=dword:0000000a\n"
           "\"LoopDelayTime\"=dword:000003e8\n"
           "\"DURpath\"=" + Quoted(dataDir) + "\n"
           "\"DURstate\"=dword:00000001\n"
           "\"TCPport\"=dword:00001770\n"
           "\"VxWorksHost\"=" + Quoted(host) + "\n"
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

// lines with one 32-bit value set.
inline std::string WithDword(const std::string& lines, const std::string& name, std::uint32_t value)
{
    return WithValue(lines, name, DwordLine(name, value));
}

} // namespace testsupport
