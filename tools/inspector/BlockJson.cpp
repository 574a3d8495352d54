#include "tools/inspector/BlockJson.h"

#include "dataset/SerialTexts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Text bytes are shown as Latin-1, so that any serial field gives valid JSON.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned{byte});
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Shortest text that reads back as the same double; JSON has no NaN or infinity.
std::string Number(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Number(long long value) { return std::to_string(value); }

std::string TwoDigits(const char* prefix, int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d", prefix, n);
    return name;
}

// Collects "name": value members of one JSON object. An object with a depth is written one
// member a line, indented by its depth; one without (the counter lists) on a single line.
class JsonObject {
public:
    static constexpr int kOneLine = -1;
    explicit JsonObject(int depth = kOneLine) : m_depth(depth) {}

    JsonObject& Add(const std::string& name, const std::string& json)
    {
        if (!m_text.empty())
            m_text += m_depth == kOneLine ? ", " : ",\n";
        m_text += Indent(m_depth + 1) + Quoted(name) + ": " + json;
        return *this;
    }
    JsonObject& Int(const std::string& name, long long value) { return Add(name, Number(value)); }
    JsonObject& Real(const std::string& name, double value) { return Add(name, Number(value)); }
    JsonObject& Text(const std::string& name, std::string_view value) { return Add(name, Quoted(value)); }
    std::string Json() const
    {
        if (m_depth == kOneLine)
            return "{" + m_text + "}";
        return "{\n" + m_text + "\n" + Indent(m_depth) + "}";
    }

private:
    static std::string Indent(int depth)
    {
        return depth > 0 ? std::string(2 * static_cast<std::size_t>(depth), ' ') : std::string();
    }

    int m_depth;
    std::string m_text;
};

template <std::size_t N>
std::string Counters(const std::int32_t (&values)[N])
{
    JsonObject counters;
    for (std::size_t i = 0; i < N; ++i)
        counters.Int(TwoDigits("M", static_cast<int>(i) + 1), values[i]);
    return counters.Json();
}

std::string RobotJson(const DataSetBlock& block)
{
    const SystemRecord& s = block.System;
    std::int32_t messages[20];
    for (int i = 0; i < 20; ++i)
        messages[i] = s.MSG_R[i];
    JsonObject robot(1);
    robot.Int("PWUDCOT", s.PWUDCOT).Int("PWUOT", s.PWUOT).Int("CT", s.CT).Int("CTms", s.CTms);
    robot.Int("MT", s.MT).Int("MTms", s.MTms).Int("ES", s.ES).Int("QS", s.QS).Int("ERS", s.ERS);
    robot.Int("ORS", s.ORS).Int("SCB", s.SCB).Int("TES2QS", s.TES2QS);
    robot.Real("AT", block.AT).Int("OTE", block.OTE);
    robot.Add("MSG-R", Counters(messages));
    return robot.Json();
}

// The identity fields of the stored system record exactly as they are: merging never
// touches them, so they keep what the set began with (zeros for a set begun by the service).
std::string RecordIdentityJson(const SystemRecord& s)
{
    char mac[24];
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", unsigned{s.AdapterMac[0]},
                  unsigned{s.AdapterMac[1]}, unsigned{s.AdapterMac[2]}, unsigned{s.AdapterMac[3]},
                  unsigned{s.AdapterMac[4]}, unsigned{s.AdapterMac[5]});
    JsonObject identity(1);
    identity.Int("RobotSerialNumber", s.RobotSerialNumber).Text("AdapterMac", mac);
    identity.Int("Iob3IdLow", s.Iob3Id[0]).Int("Iob3IdHigh", s.Iob3Id[1]);
    identity.Text("RobotSerialText", RobotSerialText(s)).Text("CabinetSerialText", CabinetSerialText(s));
    return identity.Json();
}

// The robot and cabinet the set belongs to, decoded from its serial fields: the robot's
// serial number in decimal, the cabinet's "MAC#IOB3-high-IOB3-low". A part that does not
// decode is left out; the texts themselves are at the top of the object.
std::string IdentityJson(const DataSetBlock& block)
{
    JsonObject identity(1);
    const std::string robot = SerialFieldText(block.RobotSerial);
    char* end = nullptr;
    const long long number = std::strtoll(robot.c_str(), &end, 10);
    if (!robot.empty() && *end == '\0')
        identity.Int("RobotSerialNumber", number);
    const std::string cabinet = SerialFieldText(block.CabinetSerial);
    unsigned mac[6];
    unsigned high = 0, low = 0;
    char rest = 0;
    if (std::sscanf(cabinet.c_str(), "%2x-%2x-%2x-%2x-%2x-%2x#%8x-%8x%c", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                    &mac[5], &high, &low, &rest) == 8) {
        char text[24];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        identity.Text("AdapterMac", text).Int("Iob3IdLow", low).Int("Iob3IdHigh", high);
    }
    return identity.Json();
}

// Gear values under the export's names for the gear's type; a value the export does not
// carry for that type, and every value of a type it does not know, under the field's own
// name in "NotExported", with the code itself.
void AddGear(JsonObject& axis, JsonObject& notExported, const AxisRecord& a)
{
    switch (a.GTYPE) {
    case 10:
        axis.Text("GTYPE", "TEIJIN").Real("TE", a.TE);
        notExported.Real("TEOT", a.TEOT);
        return;
    case 11:
    case 12:
        axis.Text("GTYPE", a.GTYPE == 11 ? "ZF94" : "ZF98").Real("TEOT", a.TEOT).Real("TEUT", a.TE);
        return;
    default:
        notExported.Int("GTYPE", a.GTYPE).Real("TE", a.TE).Real("TEOT", a.TEOT);
    }
}

void AddBearing(JsonObject& axis, JsonObject& notExported, const AxisRecord& a)
{
    switch (a.BTYPE) {
    case 10:
        axis.Text("BTYPE", "BEAR-BALLROLL").Real("FE", a.FE);
        notExported.Real("RFE", a.RFE);
        return;
    case 11:
        axis.Text("BTYPE", "BEAR-CROSSROLL").Real("AFE", a.FE).Real("RFE", a.RFE);
        return;
    default:
        notExported.Int("BTYPE", a.BTYPE).Real("FE", a.FE).Real("RFE", a.RFE);
    }
}

std::string AxisJson(const DataSetBlock& block, int n)
{
    const AxisRecord& a = block.Axes[n - 1];
    std::int32_t messages[20];
    for (int i = 0; i < 20; ++i)
        messages[i] = a.MSG_A[i];
    JsonObject times;
    for (int i = 0; i < 3; ++i)
        times.Real(TwoDigits("T", i + 1), a.MxT[i]);

    JsonObject axis(2);
    axis.Int("SRVOT", a.SRVOT).Int("SRVCT", a.SRVCT).Int("MT", a.MT).Int("MTms", a.MTms);
    axis.Real("MRS-V", a.MRS_V).Real("MRS-T", a.MRS_T).Real("MRA-V", a.MRA_V).Real("MRA-T", a.MRA_T);
    axis.Real("MTq-V", a.MTq_V).Real("MTq-T", a.MTq_T).Real("MTP", a.MTP);
    JsonObject notExported;
    AddGear(axis, notExported, a);
    AddBearing(axis, notExported, a);
    axis.Real("SBD", a.SBD).Int("AR", a.AR);
    axis.Real("AT", block.AxisAT[n - 1]).Int("OTE", block.AxisOTE[n - 1]);
    axis.Add("NotExported", notExported.Json());
    axis.Add(TwoDigits("MxT-", n), times.Json());
    axis.Add(TwoDigits("MSG-A", n), Counters(messages));
    return axis.Json();
}

} // namespace

std::string BlockToJson(const DataSetBlock& block, const std::string& fileName)
{
    JsonObject axes(1);
    for (int n = 1; n <= kAxisCount; ++n)
        axes.Add(TwoDigits("AXIS-", n), AxisJson(block, n));

    JsonObject root(0);
    root.Text("File", fileName);
    root.Int("Started", block.Started).Int("Consolidated", block.Consolidated);
    root.Text("RobotSerial", SerialFieldText(block.RobotSerial));
    root.Text("CabinetSerial", SerialFieldText(block.CabinetSerial));
    root.Add("ROBOT", RobotJson(block));
    root.Add("Identity", IdentityJson(block));
    root.Add("RecordIdentity", RecordIdentityJson(block.System));
    root.Int("SystemTrailerSlot", block.SystemTrailerSlot);
    root.Add("AXIS", axes.Json());
    return root.Json();
}
