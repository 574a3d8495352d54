/*
 * Compares the running settings with those just read, field by field, and decides which
 * differences take effect now. PlanSettingsReload starts from a copy of the running settings. Each
 * differing setting either gets the read value in the result or keeps the running one and waits
 * for the next start. Each difference becomes a "name old -> new" text in the matching list.
 * UnusableSettingsReload keeps the running settings with the reasons, and SettingsReloadText joins
 * either outcome into one journal line.
 */
#include "mainwnd/SettingsReload.h"

#include <cstdint>

namespace {

std::string Seconds(std::int32_t milliseconds)
{
    // Whole seconds are shown in seconds, others in milliseconds: 10000 gives "10 s", 2500 gives
    // "2500 ms".
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

std::string Milliseconds(std::int32_t milliseconds) { return std::to_string(milliseconds) + " ms"; }

std::string Number(std::int32_t number) { return std::to_string(number); }

// Quoted, so leading or trailing blanks stay visible, and an empty value reads "(none)".
std::string Text(const std::string& text) { return text.empty() ? "(none)" : "\"" + text + "\""; }

// Notes a change of one setting, taken up or kept until the next start.
template <typename Value, typename Show>
void Compare(const char* name, Value& applied, const Value& running, const Value& read, bool takenUpNow, Show show,
             SettingsReload& reload)
{
    // An unchanged setting gives no text and leaves applied as copied from running.
    if (running == read)
        return;
    const std::string change = std::string(name) + " " + show(running) + " -> " + show(read);
    if (takenUpNow) {
        applied = read;
        reload.changes.push_back(change);
    } else {
        // The running value is kept in the result even though the read one differs.
        applied = running;
        reload.atNextStart.push_back(change);
    }
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

SettingsReload PlanSettingsReload(const CSettings& running, const CSettings& read)
{
    constexpr bool kNow = true;
    constexpr bool kAtStart = false;
    SettingsReload reload;
    CSettings& next = reload.settings;
    // The copy comes first, so any field not compared below stays as it runs.
    next = running;
    Compare("DBUpdateTime", next.m_nUpdateTime, running.m_nUpdateTime, read.m_nUpdateTime, kNow, Seconds, reload);
    Compare("DBObserveTime", next.m_nObserveTime, running.m_nObserveTime, read.m_nObserveTime, kNow, Seconds, reload);
    Compare("LoopDelayTime", next.m_nLoopDelay, running.m_nLoopDelay, read.m_nLoopDelay, kNow, Milliseconds, reload);
    Compare("VxWorksHost", next.m_strHost, running.m_strHost, read.m_strHost, kNow, Text, reload);
    Compare("TCPport", next.m_nPort, running.m_nPort, read.m_nPort, kNow, Number, reload);
    Compare("DURexp", next.m_strExpFile, running.m_strExpFile, read.m_strExpFile, kNow, Text, reload);
    Compare("DURpar", next.m_strParFile, running.m_strParFile, read.m_strParFile, kNow, Text, reload);
    Compare("DURrpl", next.m_strRplFile, running.m_strRplFile, read.m_strRplFile, kNow, Text, reload);
    Compare("DURcmd", next.m_strCmdFile, running.m_strCmdFile, read.m_strCmdFile, kNow, Text, reload);
    Compare("DURmtc", next.m_strMtcFile, running.m_strMtcFile, read.m_strMtcFile, kNow, Text, reload);
    Compare("DURmetrics", next.m_strMetricsFile, running.m_strMetricsFile, read.m_strMetricsFile, kNow, Text, reload);
    // From here on, every setting waits for the next start.
    Compare("DURpath", next.m_strPath, running.m_strPath, read.m_strPath, kAtStart, Text, reload);
    Compare("DURdat", next.m_strDatFile, running.m_strDatFile, read.m_strDatFile, kAtStart, Text, reload);
    Compare("DURbak", next.m_strBakFile, running.m_strBakFile, read.m_strBakFile, kAtStart, Text, reload);
    Compare("DBFirstUpdateTime", next.m_nFirstUpdateTime, running.m_nFirstUpdateTime, read.m_nFirstUpdateTime,
            kAtStart, Seconds, reload);
    Compare("DURstate", next.m_nState, running.m_nState, read.m_nState, kAtStart, Number, reload);
    return reload;
}

SettingsReload UnusableSettingsReload(const CSettings& running, std::vector<std::string> problems)
{
    SettingsReload reload;
    reload.usable = false;
    reload.problems = std::move(problems);
    // The running settings are carried, so a caller can take reload.settings in either case.
    reload.settings = running;
    return reload;
}

std::string SettingsReloadText(const SettingsReload& reload)
{
    if (!reload.usable)
        return "settings not reloaded, those in force are kept: " + Joined(reload.problems);
    std::string text = "settings reloaded: ";
    // Example: only DURpath changed gives "settings reloaded: nothing taken up changed; at the
    // next start: DURpath ...".
    text += reload.changes.empty() ? "nothing taken up changed" : Joined(reload.changes);
    if (!reload.atNextStart.empty())
        text += "; at the next start: " + Joined(reload.atNextStart);
    return text;
}
