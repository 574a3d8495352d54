#pragma once
// The fifteen settings of the program, read at start from the settings store's key
// HKEY_LOCAL_MACHINE\Software\Orvanta\VORoziver. The values and their bytes; what the
// service makes of them, which values it refuses and which it fills in, is
// config/SettingsReading.h. The main cycle holds them, and hands them to its work at the start.

#include <cstdint>
#include <string>

class CSettings {
public:
    // Every setting in its "not read" state: times and port 0, m_nState -1, texts empty.
    void ResetSettings();
    // True only if all fifteen values were read; all fifteen are tried in any case, and a
    // value that is not read leaves its field as it was.
    bool ReadSettings(const std::string& key);
    // A setting still in its "not read" state (or read as 0 or empty) takes its default.
    void ApplyDefaultSettings();
    // Brings the loop delay and the poll period into the range they are used in; only the
    // fields change, never the store.
    void KeepTimesInRange();
    // Writes all fifteen; a failed write does not stop the others.
    void WriteSettings(const std::string& key);
    // Writes the one of the fifteen named, from its field. False when the name is none of
    // them or the store refused the write.
    bool WriteSetting(const std::string& key, const std::string& name);
    // The optional settings, beside the fifteen: a missing one stays empty, which turns its
    // feature off, and none of them is ever written back as a default.
    void ReadOptionalSettings(const std::string& key);

    // capacity: in, the size of destination; out, the bytes stored. A value larger than the
    // capacity is not read.
    static bool QueryRegistryValue(const std::string& key, const std::string& name, void* destination,
                                   std::uint32_t& capacity);
    static bool SetRegistryValue(const std::string& key, const std::string& name, const void* data,
                                 std::uint32_t type, std::uint32_t size);

    // Registry paths below HKEY_LOCAL_MACHINE, composed at the start of the main cycle.
    std::string m_strVersionKey; // the controller software's version key (InstallationDir)
    std::string m_strKey;        // this program's settings

    std::string m_strHost;
    std::int32_t m_nPort = 0;
    std::string m_strExpFile;
    std::string m_strCmdFile;
    std::string m_strParFile;
    std::string m_strRplFile;
    std::string m_strMtcFile;
    std::string m_strDatFile;
    std::string m_strBakFile;
    std::string m_strPath; // the data directory, ending in a separator; file names are appended
    std::int32_t m_nLoopDelay = 0;       // ms
    std::int32_t m_nObserveTime = 0;     // ms
    std::int32_t m_nUpdateTime = 0;      // ms
    std::int32_t m_nFirstUpdateTime = 0; // ms
    std::int32_t m_nState = -1;          // run switch: 0 = do not run; -1 = not read
    // DURmetrics: full path of the metrics file for a host agent's text file collector;
    // empty: no metrics file.
    std::string m_strMetricsFile;

private:
    bool ReadSeconds(const std::string& key, const char* name, std::int32_t& milliseconds);
    bool ReadNumber(const std::string& key, const char* name, std::int32_t& number);
    bool ReadText(const std::string& key, const char* name, std::string& text);
    bool WriteSeconds(const std::string& key, const char* name, std::int32_t milliseconds);
    bool WriteNumber(const std::string& key, const char* name, std::int32_t number);
    bool WriteText(const std::string& key, const char* name, const std::string& text);
};
