#pragma once
// What the Windows program tests share: host paths as Wine shows them, registry texts, and
// the test message service's registration and the time stamps of its log.

#include "platform/Clock.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace win32test {

const std::string kMessageServiceClassId = "{F7DFE940-3B15-47C0-BCEB-85C37D6AB6B8}";

// The build names its files by their paths on the build machine; seen from Wine, that
// machine's root is drive Z:.
inline std::string WindowsPath(std::string path)
{
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// Sets a text value, creating its key when needed.
inline bool SetText(const std::string& key, const std::string& name, const std::string& text)
{
    return platform::CreateStoreKey(key) &&
           platform::SetStoreValue(key, name, platform::kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

// Registers the test message service's DLL under the installation service's ProgID, the
// way the controller installation registers the real one, and names its log file.
inline bool RegisterTestMessageService(const std::string& dllPath, const std::string& logPath)
{
    const std::string server = "Software\\Classes\\CLSID\\" + kMessageServiceClassId + "\\InprocServer32";
    return SetText("Software\\Classes\\Relay.OvcServiceFactory.1\\CLSID", "", kMessageServiceClassId) &&
           SetText(server, "", WindowsPath(dllPath)) && SetText(server, "ThreadingModel", "Both") &&
           SetText("Software\\VORoziverTests\\MessageService", "Log", logPath);
}

// t in local time as the test message service writes it in its log.
inline std::string LocalStamp(std::int64_t t)
{
    std::tm local{};
    if (!platform::ToLocalTime(t, local))
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace win32test
