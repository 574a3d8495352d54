#pragma once
// Default values of the settings: what a first start writes into an empty settings key.

#include <cstdint>

namespace settings_defaults {

constexpr std::int32_t kFirstUpdateTime = 10000; // ms
constexpr std::int32_t kObserveTime = 5000;      // ms
constexpr std::int32_t kUpdateTime = 10000;      // ms
constexpr std::int32_t kLoopDelay = 1000;        // ms
constexpr std::int32_t kState = 1;

// The range the timer period and the poll period are used in, whatever is stored: a
// negative loop delay would never let a countdown run out, a zero poll period would
// replace the data files many times a second. The stored values stay as written.
constexpr std::int32_t kShortestLoopDelay = 10;     // ms
constexpr std::int32_t kLongestLoopDelay = 60000;   // ms
constexpr std::int32_t kShortestUpdateTime = 100;   // ms: ten full polls a second at most
constexpr std::int32_t kPort = 6000;
// On Linux below the service account's home, the state folder a package owns; the web
// server reaches it through an alias (README, "The web view"). A settings file that names
// another data directory keeps it: a present value is never rewritten.
#ifdef _WIN32
constexpr const char* kPath = "C:\\Inetpub\\wwwroot\\DUR\\Data\\";
#else
constexpr const char* kPath = "/var/lib/voroziver/data/";
#endif
// The controller's real-time side. This machine on both platforms: a first start never
// reaches out to a network it was not told about; the installation names the controller.
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kDatFile = "DURdat.bin";
constexpr const char* kBakFile = "DURdat.bak";
constexpr const char* kParFile = "DURpar.xml";
constexpr const char* kCmdFile = "DURcmd.xml";
constexpr const char* kRplFile = "DURrpl.xml";
constexpr const char* kExpFile = "DURexp.xml";
constexpr const char* kMtcFile = "DURmtc.xml";

} // namespace settings_defaults
