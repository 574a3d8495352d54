/*
 * CSettings keeps the program's settings as fields and moves them to and from the platform
 * settings store, where a number is four little-endian bytes and a text is a zero-terminated
 * string. The expected order is ResetSettings, ReadSettings, then ApplyDefaultSettings and
 * KeepTimesInRange. Reset puts every field in its not-read state, reading overwrites only what the
 * store yields, and defaults fill what is still zero or empty. Times are stored in whole seconds
 * and held in milliseconds, converted on every read and write.
 */
#include "config/Settings.h"

#include "config/SettingsDefaults.h"
#include "platform/Files.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <limits>

namespace {

// A string value fills at most this many bytes, its terminating zero included.
constexpr std::uint32_t kTextCapacity = 255;

constexpr std::int64_t kMillisecondsPerSecond = 1000;
// The cap for a converted time is the largest 32-bit signed value, 2147483647 ms.
constexpr std::int64_t kLargestMilliseconds = std::numeric_limits<std::int32_t>::max();

// The value is built lowest byte first, so the result does not depend on the host's byte order;
// bytes 0x10 0x27 0 0 give 10000.
std::uint32_t FromLittleEndian(const unsigned char bytes[4])
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// This is the inverse of FromLittleEndian: byte i holds bits 8i to 8i+7.
void ToLittleEndian(std::uint32_t value, unsigned char bytes[4])
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Zero stands for "not read", so a value actually stored as 0 also takes the default.
void DefaultIfZero(std::int32_t& field, std::int32_t value)
{
    if (field == 0)
        field = value;
}

void DefaultIfEmpty(std::string& field, const char* value)
{
    if (field.empty())
        field = value;
}

} // namespace

// m_nState starts at -1 rather than 0 because 0 is a real value (do not run); ApplyDefaultSettings
// uses -1 to tell the two apart.
void CSettings::ResetSettings()
{
    m_nFirstUpdateTime = m_nObserveTime = m_nUpdateTime = m_nLoopDelay = 0;
    m_nPort = 0;
    m_nState = -1;
    for (std::string* text : {&m_strHost, &m_strPath, &m_strDatFile, &m_strBakFile, &m_strParFile, &m_strCmdFile,
                              &m_strRplFile, &m_strExpFile, &m_strMtcFile, &m_strMetricsFile})
        text->clear();
}

bool CSettings::ReadSettings(const std::string& key)
{
    // Every reading runs, whatever the ones before it gave.
    const bool read[] = {
        ReadSeconds(key, "DBFirstUpdateTime", m_nFirstUpdateTime),
        ReadSeconds(key, "DBObserveTime", m_nObserveTime),
        ReadSeconds(key, "DBUpdateTime", m_nUpdateTime),
        ReadNumber(key, "LoopDelayTime", m_nLoopDelay),
        ReadText(key, "DURpath", m_strPath),
        ReadNumber(key, "DURstate", m_nState),
        ReadNumber(key, "TCPport", m_nPort),
        ReadText(key, "VxWorksHost", m_strHost),
        ReadText(key, "DURdat", m_strDatFile),
        ReadText(key, "DURbak", m_strBakFile),
        ReadText(key, "DURpar", m_strParFile),
        ReadText(key, "DURcmd", m_strCmdFile),
        ReadText(key, "DURrpl", m_strRplFile),
        ReadText(key, "DURexp", m_strExpFile),
        ReadText(key, "DURmtc", m_strMtcFile),
    };
    for (bool ok : read)
        if (!ok)
            return false;
    return true;
}

void CSettings::ReadOptionalSettings(const std::string& key)
{
    // A metrics file lies outside the data directory, so only a full path says where; a
    // relative one would land wherever the program happened to start.
    if (!ReadText(key, "DURmetrics", m_strMetricsFile) || !platform::IsFullPath(m_strMetricsFile))
        m_strMetricsFile.clear();
}

void CSettings::ApplyDefaultSettings()
{
    using namespace settings_defaults;
    DefaultIfZero(m_nFirstUpdateTime, kFirstUpdateTime);
    DefaultIfZero(m_nObserveTime, kObserveTime);
    DefaultIfZero(m_nUpdateTime, kUpdateTime);
    DefaultIfZero(m_nLoopDelay, kLoopDelay);
    DefaultIfEmpty(m_strPath, kPath);
    // Only the -1 marker takes the default here, so a read 0 stays 0 and keeps the service
    // switched off.
    if (m_nState == -1)
        m_nState = kState;
    DefaultIfZero(m_nPort, kPort);
    DefaultIfEmpty(m_strHost, kHost);
    DefaultIfEmpty(m_strDatFile, kDatFile);
    DefaultIfEmpty(m_strBakFile, kBakFile);
    DefaultIfEmpty(m_strParFile, kParFile);
    DefaultIfEmpty(m_strCmdFile, kCmdFile);
    DefaultIfEmpty(m_strRplFile, kRplFile);
    DefaultIfEmpty(m_strExpFile, kExpFile);
    DefaultIfEmpty(m_strMtcFile, kMtcFile);
}

// A loop delay of 5 becomes 10 and 100000 becomes 60000; an update time of 50 becomes 100, and the
// update time has no upper limit.
void CSettings::KeepTimesInRange()
{
    using namespace settings_defaults;
    m_nLoopDelay = std::clamp(m_nLoopDelay, kShortestLoopDelay, kLongestLoopDelay);
    m_nUpdateTime = std::max(m_nUpdateTime, kShortestUpdateTime);
}

void CSettings::WriteSettings(const std::string& key)
{
    // Each name goes through WriteSetting, and its result is ignored.
    for (const char* name : {"DBFirstUpdateTime", "DBObserveTime", "DBUpdateTime", "LoopDelayTime", "DURpath",
                             "DURstate", "TCPport", "VxWorksHost", "DURdat", "DURbak", "DURpar", "DURcmd", "DURmtc",
                             "DURrpl", "DURexp"})
        WriteSetting(key, name);
}

// Each field is taken from this object, so a caller can write defaults by calling it on an object
// that holds only defaults; every name in WriteSettings and kRules has a branch.
bool CSettings::WriteSetting(const std::string& key, const std::string& name)
{
    const char* n = name.c_str();
    if (name == "DBFirstUpdateTime") return WriteSeconds(key, n, m_nFirstUpdateTime);
    if (name == "DBObserveTime") return WriteSeconds(key, n, m_nObserveTime);
    if (name == "DBUpdateTime") return WriteSeconds(key, n, m_nUpdateTime);
    if (name == "LoopDelayTime") return WriteNumber(key, n, m_nLoopDelay);
    if (name == "DURpath") return WriteText(key, n, m_strPath);
    if (name == "DURstate") return WriteNumber(key, n, m_nState);
    if (name == "TCPport") return WriteNumber(key, n, m_nPort);
    if (name == "VxWorksHost") return WriteText(key, n, m_strHost);
    if (name == "DURdat") return WriteText(key, n, m_strDatFile);
    if (name == "DURbak") return WriteText(key, n, m_strBakFile);
    if (name == "DURpar") return WriteText(key, n, m_strParFile);
    if (name == "DURcmd") return WriteText(key, n, m_strCmdFile);
    if (name == "DURmtc") return WriteText(key, n, m_strMtcFile);
    if (name == "DURrpl") return WriteText(key, n, m_strRplFile);
    if (name == "DURexp") return WriteText(key, n, m_strExpFile);
    return false;
}

bool CSettings::QueryRegistryValue(const std::string& key, const std::string& name, void* destination,
                                   std::uint32_t& capacity)
{
    return platform::QueryStoreValue(key, name, destination, capacity);
}

bool CSettings::SetRegistryValue(const std::string& key, const std::string& name, const void* data,
                                 std::uint32_t type, std::uint32_t size)
{
    // The key is created before the value is set, so a first write into an empty store can
    // succeed; if creating it fails, nothing is written.
    if (!platform::CreateStoreKey(key))
        return false;
    return platform::SetStoreValue(key, name, type, data, size);
}

// On any failure, number keeps its earlier value, which is how ReadSettings leaves an unread field
// in its reset state.
bool CSettings::ReadNumber(const std::string& key, const char* name, std::int32_t& number)
{
    unsigned char bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    // Fewer than four bytes (a short string stored under a number's name) would leave part
    // of the number unset; such a value counts as missing.
    if (!QueryRegistryValue(key, name, bytes, size) || size != sizeof bytes)
        return false;
    number = static_cast<std::int32_t>(FromLittleEndian(bytes));
    return true;
}

// Stored 10 gives 10000 ms. The stored value is taken as unsigned, so a stored -1 reads as
// 4294967295 seconds; times 1000 that exceeds 2147483647, and the result is capped there.
bool CSettings::ReadSeconds(const std::string& key, const char* name, std::int32_t& milliseconds)
{
    std::int32_t seconds = 0;
    if (!ReadNumber(key, name, seconds))
        return false;
    // Stored unsigned; a time too long for 32-bit milliseconds becomes the longest one.
    const std::int64_t value = static_cast<std::int64_t>(static_cast<std::uint32_t>(seconds)) * kMillisecondsPerSecond;
    milliseconds = static_cast<std::int32_t>(value > kLargestMilliseconds ? kLargestMilliseconds : value);
    return true;
}

bool CSettings::ReadText(const std::string& key, const char* name, std::string& text)
{
    // The buffer holds kTextCapacity bytes; size comes back as the number of bytes stored, and
    // std::find stops at the first zero within them.
    char buffer[kTextCapacity] = {};
    std::uint32_t size = sizeof buffer;
    if (!QueryRegistryValue(key, name, buffer, size))
        return false;
    // Characters up to the terminating zero, or all that were stored if there is none.
    text.assign(buffer, std::find(buffer, buffer + size, '\0'));
    return true;
}

bool CSettings::WriteNumber(const std::string& key, const char* name, std::int32_t number)
{
    unsigned char bytes[4];
    ToLittleEndian(static_cast<std::uint32_t>(number), bytes);
    return SetRegistryValue(key, name, bytes, platform::kRegDword, sizeof bytes);
}

// The division is unsigned and truncates: 1500 ms is written as 1 second, and the cap of
// 2147483647 ms as 2147483.
bool CSettings::WriteSeconds(const std::string& key, const char* name, std::int32_t milliseconds)
{
    return WriteNumber(key, name,
                static_cast<std::int32_t>(static_cast<std::uint32_t>(milliseconds) / kMillisecondsPerSecond));
}

bool CSettings::WriteText(const std::string& key, const char* name, const std::string& text)
{
    // The size counts the terminating zero that c_str supplies, so "abc" writes 4 bytes.
    return SetRegistryValue(key, name, text.c_str(), platform::kRegSz, static_cast<std::uint32_t>(text.size() + 1));
}
