#include "mainwnd/MaintenanceSchedule.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The installation directory holds ROBOTER/INIT/hw_inf.ini; the path is built with
// backslashes as on the controller, and the reader takes them as separators.
class OfficeSwitchTest : public ::testing::Test {
protected:
    void WriteIni(const std::string& content)
    {
        std::filesystem::create_directories(dir.Path() / "ROBOTER" / "INIT");
        testsupport::WriteFile((dir.Path() / "ROBOTER" / "INIT" / "hw_inf.ini").string(), content);
    }
    std::string OfficeValue() const
    {
        return platform::ReadIniString("Version", "office", "false", 32, dir.Path().string() + kHardwareIniPath);
    }

    testsupport::TempDir dir;
};

struct OfficeCase {
    const char* name;
    const char* ini; // null: no file at all
    const char* value;
    bool office;
};

class OfficeSwitchCases : public OfficeSwitchTest, public ::testing::WithParamInterface<OfficeCase> {};

TEST_P(OfficeSwitchCases, OnlyFalseInAnyCaseAllowsMessages)
{
    if (GetParam().ini)
        WriteIni(GetParam().ini);
    EXPECT_EQ(OfficeValue(), GetParam().value);
    EXPECT_EQ(IsOfficeInstallation(dir.Path().string()), GetParam().office);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OfficeSwitchCases,
    ::testing::Values(
        OfficeCase{"False", "[Version]\noffice=false\n", "false", false},
        OfficeCase{"FalseUpperCase", "[Version]\noffice=FALSE\n", "FALSE", false},
        OfficeCase{"True", "[Version]\noffice=TRUE\n", "TRUE", true},
        OfficeCase{"OtherText", "[Version]\noffice=no\n", "no", true},
        OfficeCase{"Empty", "[Version]\noffice=\n", "", true},
        OfficeCase{"MissingFile", nullptr, "false", false},
        OfficeCase{"MissingSection", "[Hardware]\noffice=TRUE\n", "false", false},
        OfficeCase{"MissingKey", "[Version]\nofficeMode=TRUE\nversion=5.2\n", "false", false},
        OfficeCase{"NamesIgnoreCaseAndBlanks", "; controller\r\n[ version ]\r\n  OFFICE  =  FaLsE  \r\n", "FaLsE", false},
        OfficeCase{"KeyInALaterSection", "[Version]\nbuild=7\n[Options]\noffice=TRUE\n", "false", false},
        OfficeCase{"KeyInASecondSectionOfTheName", "[Version]\nbuild=7\n[Options]\n[Version]\noffice=TRUE\n", "false", false},
        OfficeCase{"InlineCommentIsPartOfTheValue", "[Version]\noffice=false ; installer\n", "false ; installer", true},
        OfficeCase{"QuotedValue", "[Version]\noffice=\"TRUE\"\n", "TRUE", true},
        OfficeCase{"CommentedOut", "[Version]\n;office=TRUE\n", "false", false},
        OfficeCase{"FirstOfTwo", "[Version]\noffice=true\noffice=false\n", "true", true},
        OfficeCase{"ByteOrderMark", "\xEF\xBB\xBF[Version]\noffice=TRUE\n", "TRUE", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OfficeSwitchTest, ValueIsCutToTheCapacity)
{
    const std::string longValue = "false" + std::string(40, 'x');
    WriteIni("[Version]\noffice=" + longValue + "\n");
    EXPECT_EQ(OfficeValue(), longValue.substr(0, 31));
    EXPECT_TRUE(IsOfficeInstallation(dir.Path().string()));

    const std::string ini = dir.Path().string() + kHardwareIniPath;
    EXPECT_EQ(platform::ReadIniString("Version", "office", "", 6, ini), "false");
    EXPECT_EQ(platform::ReadIniString("Version", "missing", "default", 4, ini), "def");
    EXPECT_EQ(platform::ReadIniString("Version", "office", "false", 0, ini), "");
}

} // namespace
