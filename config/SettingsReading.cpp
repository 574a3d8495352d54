/*
 * Checks the stored settings for use by the service and collects the results as findings in a
 * SettingsReading. ReadSettingsForUse resets and reads a CSettings, then looks up the shape of
 * each rule's stored value in kRules. A missing value is listed in missing and noted with its
 * default, and a wrongly shaped one is reported unusable. Any other value is judged by its Form,
 * which may add notes or problems and, for DURpath, correct the field. Only Unusable findings
 * count as problems, so Usable, Problems and SettingsRefusalText depend on those alone;
 * TakeDefaultsOfMissing and WriteMissingDefaults act on the missing list afterwards.
 */
#include "config/SettingsReading.h"

#include "config/SettingsDefaults.h"
#include "platform/Files.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

namespace {

// A text value fills at most this many bytes, its terminating zero included (as CSettings reads).
constexpr std::uint32_t kTextCapacity = 255;

// The longest time the timer's 32-bit milliseconds hold (about 24.8 days): every time the
// service could ever use as written. A longer one (dword:ffffffff) would be cut short
// without a word.
constexpr std::uint32_t kLongestSeconds = 2147483;
// 2147483 seconds times 1000 is 2147483000 ms, the last whole second under the 2147483647 ms cap.
constexpr std::int32_t kMillisecondsPerSecond = 1000;

#ifdef _WIN32
// This is the separator appended to DURpath and named in notes; EndsWithSeparator also accepts '/'
// on Windows.
constexpr char kSeparator = '\\';
// The Windows program has no command line to list them with.
constexpr const char* kMoreProblemsTold = " more)";
#else
constexpr char kSeparator = '/';
constexpr const char* kMoreProblemsTold = " more: voroziver --check lists them)";
#endif

// Seconds and LoopDelay are separate forms because the loop delay is stored directly in
// milliseconds, not in seconds.
enum class Form { Seconds, LoopDelay, State, Port, Host, Directory, FileName };

// Each entry ties a stored name to its Form and to the CSettings field it lands in. Exactly one of
// number and text is set in each entry, and which one is set decides whether the value must be a
// number or a text.
struct Rule {
    const char* name;
    Form form;
    std::int32_t CSettings::*number;
    std::string CSettings::*text;
};

// In the order a first start has always written them into an empty key, and told.
const Rule kRules[] = {
    {"DBFirstUpdateTime", Form::Seconds, &CSettings::m_nFirstUpdateTime, nullptr},
    {"DBObserveTime", Form::Seconds, &CSettings::m_nObserveTime, nullptr},
    {"DBUpdateTime", Form::Seconds, &CSettings::m_nUpdateTime, nullptr},
    {"LoopDelayTime", Form::LoopDelay, &CSettings::m_nLoopDelay, nullptr},
    {"DURpath", Form::Directory, nullptr, &CSettings::m_strPath},
    {"DURstate", Form::State, &CSettings::m_nState, nullptr},
    {"TCPport", Form::Port, &CSettings::m_nPort, nullptr},
    {"VxWorksHost", Form::Host, nullptr, &CSettings::m_strHost},
    {"DURdat", Form::FileName, nullptr, &CSettings::m_strDatFile},
    {"DURbak", Form::FileName, nullptr, &CSettings::m_strBakFile},
    {"DURpar", Form::FileName, nullptr, &CSettings::m_strParFile},
    {"DURcmd", Form::FileName, nullptr, &CSettings::m_strCmdFile},
    {"DURmtc", Form::FileName, nullptr, &CSettings::m_strMtcFile},
    {"DURrpl", Form::FileName, nullptr, &CSettings::m_strRplFile},
    {"DURexp", Form::FileName, nullptr, &CSettings::m_strExpFile},
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Each finding is prefixed with the setting's name and ": ", as in "TCPport: 0 is not a port
// number (1 to 65535)". A Note is information only; Unusable findings are what Problems collects.
class Findings {
public:
    explicit Findings(SettingsReading& reading) : m_reading(reading) {}
    void Note(const std::string& name, const std::string& text) { Add(SettingsFinding::Kind::Note, name, text); }
    void Unusable(const std::string& name, const std::string& text)
    {
        Add(SettingsFinding::Kind::Unusable, name, text);
    }

private:
    void Add(SettingsFinding::Kind kind, const std::string& name, const std::string& text)
    {
        m_reading.findings.push_back({kind, name + ": " + text});
    }
    SettingsReading& m_reading;
};

// The value's 32 bits as stored, unsigned.
std::uint32_t StoredNumber(const std::string& key, const char* name)
{
    unsigned char bytes[4] = {};
    std::uint32_t size = sizeof bytes;
    // The raw value is read again because the CSettings field may hold a converted or capped time;
    // a failed read, or one that is not four bytes, gives 0.
    if (!CSettings::QueryRegistryValue(key, name, bytes, size) || size != sizeof bytes)
        return 0;
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// This uses the same capacity and the same cut at the first zero as CSettings::ReadText; a failed
// read gives an empty string.
std::string StoredText(const std::string& key, const char* name)
{
    char buffer[kTextCapacity] = {};
    std::uint32_t size = sizeof buffer;
    if (!CSettings::QueryRegistryValue(key, name, buffer, size))
        return {};
    return std::string(buffer, std::find(buffer, buffer + size, '\0'));
}

// Both plain and expandable strings are accepted as text.
bool IsText(std::uint32_t type) { return type == platform::kRegSz || type == platform::kRegExpandSz; }

// Whether the value has the shape its setting is read in; tells what is wrong when not.
bool HasItsShape(const platform::StoreValueShape& shape, bool number, const char* name, Findings& findings)
{
    using Kind = platform::StoreValueShape::Kind;
    // The checks run in order, and only the first failure is reported: not understood, then a
    // number that is not a four-byte dword, then a text of another type, then a text over
    // capacity.
    if (shape.kind == Kind::NotUnderstood) {
        findings.Unusable(name, "not readable as a number (dword:…) or a text (\"…\")");
        return false;
    }
    if (number && (shape.type != platform::kRegDword || shape.size != 4)) {
        findings.Unusable(name, "not a number (dword) value");
        return false;
    }
    if (!number && !IsText(shape.type)) {
        findings.Unusable(name, "not a text (string) value");
        return false;
    }
    // shape.size counts the terminating zero, so a value of 300 bytes is reported as 299
    // characters against a limit of 254.
    if (!number && shape.size > kTextCapacity) {
        findings.Unusable(name, "text of " + std::to_string(shape.size - 1) + " characters is too long (at most " +
                                    std::to_string(kTextCapacity - 1) + ")");
        return false;
    }
    return true;
}

void JudgeSeconds(const std::string& key, const Rule& rule, CSettings& settings, Findings& findings)
{
    // The range check uses the stored unsigned seconds because the field holds capped
    // milliseconds: 3000000 seconds is reported out of range, though it read as 2147483647 ms.
    const std::uint32_t seconds = StoredNumber(key, rule.name);
    if (seconds > kLongestSeconds) {
        findings.Unusable(rule.name, std::to_string(seconds) + " seconds is out of range (0 to " +
                                         std::to_string(kLongestSeconds) + ")");
        return;
    }
    // Only the update time has a floor. One second is already 1000 ms, so only a stored 0 gives a
    // field under 100 ms, and with it the note "0 is used as 100 ms".
    if (rule.number == &CSettings::m_nUpdateTime && settings.m_nUpdateTime < settings_defaults::kShortestUpdateTime)
        findings.Note(rule.name, std::to_string(seconds) + " is used as " +
                                     std::to_string(settings_defaults::kShortestUpdateTime) + " ms");
}

void JudgeLoopDelay(const CSettings& settings, Findings& findings)
{
    using namespace settings_defaults;
    // The loop delay is read as milliseconds without conversion: 5 gives "5 ms is used as 10 ms"
    // and 90000 gives "90000 ms is used as 60000 ms", matching the clamp in KeepTimesInRange.
    const std::int32_t delay = settings.m_nLoopDelay;
    if (delay < kShortestLoopDelay || delay > kLongestLoopDelay)
        findings.Note("LoopDelayTime", std::to_string(delay) + " ms is used as " +
                                           std::to_string(delay < kShortestLoopDelay ? kShortestLoopDelay
                                                                                     : kLongestLoopDelay) +
                                           " ms");
}

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == kSeparator || path.back() == '/');
}

// The path as the system looks it up: a trailing separator would make a regular file at
// its name look missing. A root ("/", "C:\") keeps its separator.
std::string WithoutTrailingSeparator(const std::string& path)
{
    // The caller passes a path that ends in a separator. "/var/data/" gives "/var/data"; "/"
    // (shorter than two) and "C:\" (':' before the separator) are kept; a path ending in two
    // separators is kept unchanged.
    if (path.size() < 2 || path[path.size() - 2] == ':' || EndsWithSeparator(path.substr(0, path.size() - 1)))
        return path;
    return path.substr(0, path.size() - 1);
}

void JudgeDirectory(CSettings& settings, Findings& findings)
{
    // This works on the field itself: a missing trailing separator is noted and then appended, so
    // the service uses the corrected path.
    std::string& path = settings.m_strPath;
    if (!platform::IsFullPath(path)) {
        findings.Unusable("DURpath", Quoted(path) + " is not a full path");
        return;
    }
    if (!EndsWithSeparator(path)) {
        findings.Note("DURpath", Quoted(path) + " has no trailing " + kSeparator + "; the data directory is " +
                                     path + kSeparator);
        path += kSeparator;
    }
    std::error_code error;
    // The error_code overload does not throw. not_found is tested before error, so a missing
    // directory is only noted and never reported as unreadable.
    const auto status = std::filesystem::status(WithoutTrailingSeparator(path), error);
    // A directory that is not there yet may come (a mount, the web server's package): the
    // service runs, and its state line names the directory until then.
    if (status.type() == std::filesystem::file_type::not_found)
        findings.Note("DURpath", path + " does not exist (yet); the service runs and its state line names it");
    else if (error)
        findings.Note("DURpath", path + " cannot be looked at: " + error.message());
    else if (status.type() != std::filesystem::file_type::directory)
        findings.Unusable("DURpath", path + " is not a directory");
}

void JudgeFileName(const Rule& rule, const std::string& name, Findings& findings)
{
    // Both '/' and '\' are refused on every platform, so "data/x.bin" counts as a path; "", "."
    // and ".." are not names.
    if (name.find_first_of("/\\") != std::string::npos)
        findings.Unusable(rule.name, Quoted(name) + " is a path, not a file name");
    else if (name.empty() || name == "." || name == "..")
        findings.Unusable(rule.name, Quoted(name) + " is not a file name");
}

void Judge(const std::string& key, const Rule& rule, CSettings& settings, Findings& findings)
{
    switch (rule.form) {
    case Form::Seconds: JudgeSeconds(key, rule, settings, findings); break;
    case Form::LoopDelay: JudgeLoopDelay(settings, findings); break;
    // For a value other than 0 or 1, the raw stored bits are reported unsigned, so -1 shows as
    // 4294967295.
    case Form::State:
        if (settings.m_nState == 0)
            findings.Unusable(rule.name, "0, the service is switched off");
        else if (settings.m_nState != 1)
            findings.Unusable(rule.name, std::to_string(StoredNumber(key, rule.name)) +
                                             " is neither 1 (run) nor 0 (switched off)");
        break;
    case Form::Port:
        // Both 0 and anything above 65535 are refused; as with the state, a stored -1 is reported
        // as 4294967295.
        if (settings.m_nPort < 1 || settings.m_nPort > 65535)
            findings.Unusable(rule.name, std::to_string(StoredNumber(key, rule.name)) +
                                             " is not a port number (1 to 65535)");
        break;
    case Form::Host: {
        const std::uint32_t address = platform::ParseIPv4(settings.m_strHost.c_str());
        // An address of zero is refused, as is a text that does not parse.
        if (address == platform::kNoIPv4Address || address == 0)
            findings.Unusable(rule.name, Quoted(settings.m_strHost) + " is not a dotted IPv4 address");
        break;
    }
    case Form::Directory: JudgeDirectory(settings, findings); break;
    case Form::FileName: JudgeFileName(rule, settings.*rule.text, findings); break;
    }
}

std::string DefaultText(const Rule& rule)
{
    // The defaults are built the way CSettings fills an empty key, and the rule's field is
    // printed. Times are shown in seconds, so DBFirstUpdateTime shows "10", while LoopDelayTime,
    // kept in ms, shows "1000".
    CSettings defaults;
    defaults.ResetSettings();
    defaults.ApplyDefaultSettings();
    if (rule.text)
        return defaults.*rule.text;
    const std::int32_t value = defaults.*rule.number;
    return std::to_string(rule.form == Form::Seconds ? value / kMillisecondsPerSecond : value);
}

// Optional: absent or empty turns the metrics file off. A relative path would land wherever
// the program happened to start, so it is refused rather than ignored.
void ReadMetricsFile(const std::string& key, CSettings& settings, Findings& findings)
{
    const char* name = "DURmetrics";
    const platform::StoreValueShape shape = platform::LookUpStoreValue(key, name);
    // A missing value returns without a finding; a wrong shape is recorded as Unusable, which,
    // like any problem, makes the whole reading unusable.
    if (shape.kind == platform::StoreValueShape::Kind::Missing || !HasItsShape(shape, false, name, findings))
        return;
    const std::string path = StoredText(key, name);
    // An empty text is taken as it is and leaves the metrics file off.
    if (!path.empty() && !platform::IsFullPath(path))
        findings.Unusable(name, Quoted(path) + " is not a full path");
    else
        settings.m_strMetricsFile = path;
}

} // namespace

// Notes, including those for missing values, never make a reading unusable.
bool SettingsReading::Usable() const { return Problems().empty(); }

// All fifteen values are missing: the key holds none of them.
bool SettingsReading::NoneSet() const { return missing.size() == std::size(kRules); }

std::vector<std::string> SettingsReading::Problems() const
{
    std::vector<std::string> problems;
    for (const SettingsFinding& finding : findings)
        if (finding.kind == SettingsFinding::Kind::Unusable)
            problems.push_back(finding.text);
    return problems;
}

std::string SettingsKeyPath() { return "Software\\Orvanta\\VORoziver"; }

SettingsReading ReadSettingsForUse(CSettings& settings, const std::string& key)
{
    SettingsReading reading;
    Findings findings(reading);
    settings.ResetSettings();
    // The result of ReadSettings is ignored, and each rule is checked through its own lookup
    // instead. The fields of missing values stay in their reset state until TakeDefaultsOfMissing.
    settings.ReadSettings(key);
    for (const Rule& rule : kRules) {
        const platform::StoreValueShape shape = platform::LookUpStoreValue(key, rule.name);
        if (shape.kind == platform::StoreValueShape::Kind::Missing) {
            reading.missing.push_back(rule.name);
            findings.Note(rule.name, "not set, the service writes its default " + DefaultText(rule));
        } else if (HasItsShape(shape, rule.number != nullptr, rule.name, findings)) {
            Judge(key, rule, settings, findings);
        }
    }
    ReadMetricsFile(key, settings, findings);
    return reading;
}

// Unlike ApplyDefaultSettings, only settings listed as missing take their defaults; a value stored
// as 0 or empty keeps that value, so the judgement already made on it still holds.
void TakeDefaultsOfMissing(const SettingsReading& reading, CSettings& settings)
{
    CSettings defaults;
    defaults.ResetSettings();
    defaults.ApplyDefaultSettings();
    for (const Rule& rule : kRules) {
        if (std::find(reading.missing.begin(), reading.missing.end(), rule.name) == reading.missing.end())
            continue;
        if (rule.text)
            settings.*rule.text = defaults.*rule.text;
        else
            settings.*rule.number = defaults.*rule.number;
    }
}

bool WriteMissingDefaults(const SettingsReading& reading, const std::string& key)
{
    if (reading.missing.empty())
        return true;
    CSettings defaults;
    defaults.ResetSettings();
    defaults.ApplyDefaultSettings();
    bool written = true;
    for (const std::string& name : reading.missing)
        written = defaults.WriteSetting(key, name) && written;
    return written;
}

// With three problems, this returns the first followed by " (2 more)" on Windows, or by the longer
// hint elsewhere. A single problem is returned alone, and none gives an empty string.
std::string SettingsRefusalText(const std::vector<std::string>& problems)
{
    if (problems.empty())
        return {};
    if (problems.size() == 1)
        return problems.front();
    return problems.front() + " (" + std::to_string(problems.size() - 1) + kMoreProblemsTold;
}
