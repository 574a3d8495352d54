// Reading one value of an ini file as the Windows profile functions read it, on the file the
// service reads: the controller installation's ROBOTER/INIT/hw_inf.ini. The path is built
// with backslashes as on the controller, and the reader takes them as separators.

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each test gets its own temporary directory, so the controller's tree is laid out afresh and a
// case that skips WriteIni finds no file at all.
class IniFileTest : public ::testing::Test {
protected:
    void WriteIni(const std::string& content)
    {
        // ROBOTER/INIT does not exist in a fresh directory, so the parent directories are made
        // before the file is written.
        std::filesystem::create_directories(dir.Path() / "ROBOTER" / "INIT");
        testsupport::WriteFile((dir.Path() / "ROBOTER" / "INIT" / "hw_inf.ini").string(), content);
    }
    // Every read looks in the section Version, so the cases differ only in the file's text, the
    // key, the default and the capacity.
    std::string Read(const char* key, const char* defaultValue, std::size_t capacity) const
    {
        return platform::ReadIniString("Version", key, defaultValue, capacity,
                                       dir.Path().string() + "\\ROBOTER\\INIT\\hw_inf.ini");
    }

    testsupport::TempDir dir;
};

struct IniCase {
    const char* name;
    const char* ini; // null: no file at all
    const char* value;
};

class IniFileCases : public IniFileTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniFileCases, ReadsTheKeyOfTheFirstSectionOfTheName)
{
    if (GetParam().ini)
        WriteIni(GetParam().ini);
    // The default false comes back when the file, the section or the key is missing, and a
    // capacity of 32 leaves every value in the table whole.
    EXPECT_EQ(Read("office", "false", 32), GetParam().value);
}

// What comes back is the text after the equals sign with surrounding blanks and enclosing quotes
// dropped but an inline comment kept. It is looked up only in the first Version section, and when
// a key appears twice the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Values, IniFileCases,
    ::testing::Values(
        IniCase{"False", "[Version]\noffice=false\n", "false"},
        IniCase{"FalseUpperCase", "[Version]\noffice=FALSE\n", "FALSE"},
        IniCase{"True", "[Version]\noffice=TRUE\n", "TRUE"},
        IniCase{"OtherText", "[Version]\noffice=no\n", "no"},
        IniCase{"Empty", "[Version]\noffice=\n", ""},
        IniCase{"MissingFile", nullptr, "false"},
        IniCase{"MissingSection", "[Hardware]\noffice=TRUE\n", "false"},
        IniCase{"MissingKey", "[Version]\nofficeMode=TRUE\nversion=5.2\n", "false"},
        IniCase{"NamesIgnoreCaseAndBlanks", "; controller\r\n[ version ]\r\n  OFFICE  =  FaLsE  \r\n", "FaLsE"},
        IniCase{"KeyInALaterSection", "[Version]\nbuild=7\n[Options]\noffice=TRUE\n", "false"},
        IniCase{"KeyInASecondSectionOfTheName", "[Version]\nbuild=7\n[Options]\n[Version]\noffice=TRUE\n", "false"},
        IniCase{"InlineCommentIsPartOfTheValue", "[Version]\noffice=false ; installer\n", "false ; installer"},
        IniCase{"QuotedValue", "[Version]\noffice=\"TRUE\"\n", "TRUE"},
        IniCase{"CommentedOut", "[Version]\n;office=TRUE\n", "false"},
        IniCase{"FirstOfTwo", "[Version]\noffice=true\noffice=false\n", "true"},
        IniCase{"ByteOrderMark", "\xEF\xBB\xBF[Version]\noffice=TRUE\n", "TRUE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, ValueIsCutToTheCapacity)
{
    const std::string longValue = "false" + std::string(40, 'x');
    WriteIni("[Version]\noffice=" + longValue + "\n");
    // The capacity counts the terminating null: 32 keeps 31 characters, 6 keeps exactly false, a
    // default is cut the same way (4 keeps def), and 0 gives nothing.
    EXPECT_EQ(Read("office", "false", 32), longValue.substr(0, 31));
    EXPECT_EQ(Read("office", "", 6), "false");
    EXPECT_EQ(Read("missing", "default", 4), "def");
    EXPECT_EQ(Read("office", "false", 0), "");
}

} // namespace
