// The settings over the Windows registry, where a value can hold what the program never
// writes: another type, a number of other than 4 bytes, a text without its zero.

#include "config/Settings.h"
#include "tests/config/StoreFile.h"
#include "tests/config/StoreValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::CompleteSettings;
using testsupport::SettingsKey;
using testsupport::StoreFile;
using testsupport::WithValue;

const std::string& kKey = testsupport::kSettingsKeyPath;

// The bytes of a text as a hex list, without a terminating zero.
std::string HexOf(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (!out.empty())
            out += ',';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct StoredCase {
    const char* what;
    const char* name;
    std::string data;     // right of "name"=
    bool read;            // whether the value counts as read
    std::string expected; // the setting afterwards, in text form
};

std::string SettingText(const CSettings& settings, const std::string& name)
{
    if (name == "TCPport")
        return std::to_string(settings.m_nPort);
    if (name == "DURpath")
        return settings.m_strPath;
    return settings.m_strExpFile;
}

TEST(SettingsRegistry, ValuesAreTakenByTheirBytesWhateverTheirType)
{
    const std::string long254(254, 'e');
    const StoredCase cases[] = {
        {"number of 2 bytes", "TCPport", "hex(4):70,17", false, "0"},
        {"number of 8 bytes", "TCPport", "hex(4):70,17,00,00,00,00,00,00", false, "0"},
        {"binary of 4 bytes", "TCPport", "hex:70,17,00,00", true, "6000"},
        {"text of 3 characters", "TCPport", "\"abc\"", true, std::to_string(0x00636261)},
        {"text without its zero", "DURexp", "hex(1):" + HexOf("exp.xml"), true, "exp.xml"},
        {"254 characters without the zero", "DURexp", "hex(1):" + HexOf(long254), true, long254},
        {"255 characters without the zero", "DURexp", "hex(1):" + HexOf(long254 + "e"), false, ""},
        {"expandable text, not expanded", "DURpath", "hex(2):" + HexOf("%SystemDrive%\\Data\\") + ",00", true,
         "%SystemDrive%\\Data\\"},
    };
    StoreFile store;
    for (const StoredCase& c : cases) {
        store.Write(SettingsKey(WithValue(CompleteSettings(), c.name, "\"" + std::string(c.name) + "\"=" + c.data + "\n")));
        CSettings settings;
        settings.ResetSettings();
        EXPECT_EQ(settings.ReadSettings(kKey), c.read) << c.what;
        EXPECT_EQ(SettingText(settings, c.name), c.expected) << c.what;
    }
}

TEST(SettingsRegistry, AValueThatCannotBeReadIsRewrittenWithItsOwnType)
{
    StoreFile store;
    store.Write(SettingsKey(WithValue(CompleteSettings(), "TCPport", "\"TCPport\"=hex(4):70,17\n")));
    CSettings settings;
    settings.ResetSettings();
    ASSERT_FALSE(settings.ReadSettings(kKey));
    settings.ApplyDefaultSettings();
    settings.WriteSettings(kKey);
    EXPECT_EQ(store.Read(), SettingsKey(CompleteSettings()));
}

} // namespace
