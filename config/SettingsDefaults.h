#pragma once
// Default values of the settings: what a first start writes into an empty settings key.

#include <cstdint>

namespace settings_defaults {

constexpr std::int32_t kFirstUpdateTime = 10000; // ms
constexpr std::int32_t kObserveTime = 5000;      // ms
constexpr std::int32_t kUpdateTime = 10000;      // ms
constexpr std::int32_t kLoopDelay = 1000;        // ms
constexpr std::int32_t kState = 1;
constexpr std::int32_t kPort = 6000;
#ifdef _WIN32
constexpr const char* kPath = "C:\\Inetpub\\wwwroot\\DUR\\Data\\";
#else
constexpr const char* kPath = "/var/www/html/DUR/Data/";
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
