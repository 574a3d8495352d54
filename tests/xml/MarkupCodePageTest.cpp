// Scanning under a double-byte code page: a trail byte that equals a markup byte is part
// of its character and never taken for markup.

#include "platform/testing/CodePageControl.h"
#include "tests/xml/IndexShape.h"
#include "xml/Markup.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MarkupDoubleByte : public ::testing::Test {
protected:
    void SetUp() override { platform::UseDoubleByteCodePage({{0x81, 0x9F}, {0xE0, 0xFC}}); }
    void TearDown() override { platform::UseSingleByteCodePage(); }
};

// Trail bytes '<' (0x3C) and '"' (0x22) inside an element name, text and a quoted value.
const std::string TEXT = "<r><\x81<n v=\"A\x81\"B\x81<C\"/><t>\x81<\x81\"</t></r>";

TEST_F(MarkupDoubleByte, TrailBytesAreNotMarkup)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(TEXT));
    ASSERT_TRUE(doc.FindNextChild("\x81<n"));
    EXPECT_EQ(doc.GetChildAttribute("v"), "A\x81\"B\x81<C");
    ASSERT_TRUE(doc.FindNextChild("t"));
    EXPECT_FALSE(doc.FindNextChild(nullptr));
    EXPECT_EQ(doc.GetNextFree(), 4);
}

TEST_F(MarkupDoubleByte, SingleByteScanSeesTheTrailBytesAsMarkup)
{
    platform::UseSingleByteCodePage();
    CMarkup doc;
    EXPECT_FALSE(doc.SetDocument(TEXT));
}

TEST_F(MarkupDoubleByte, EscapingLeavesTrailBytesAlone)
{
    CMarkup doc;
    doc.SetDocument("");
    ASSERT_TRUE(doc.InsertElement("r", "\x81<&"));
    ASSERT_TRUE(doc.AddAttribute("v", "\x81\"\""));
    EXPECT_EQ(doc.GetDocument(), "<r v=\"\x81\"&quot;\">\x81<&amp;</r>\r\n");
    EXPECT_EQ(ShapeOf(doc), ShapeOfFreshParse(doc));
    CMarkup reread;
    ASSERT_TRUE(reread.SetDocument(doc.GetDocument()));
    ASSERT_TRUE(reread.FindNextElement("r"));
    ASSERT_TRUE(reread.InsertChild("c"));
    EXPECT_EQ(reread.GetDocument(), "<r v=\"\x81\"&quot;\">\x81<&amp;<c/>\r\n</r>\r\n");
    EXPECT_EQ(ShapeOf(reread), ShapeOfFreshParse(reread));
}

TEST_F(MarkupDoubleByte, LeadByteAtTheEndEndsTheScan)
{
    const char* texts[] = {"<a>\x81", "<\x81", "<a v=\"\x81", "<a v=\"x\x81\"/>", "<a></a\x81"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CMarkup doc;
        doc.SetDocument(text);
        doc.FindNextChild(nullptr);
        doc.InsertChild("c", "\x81");
        doc.AddAttribute("v", "\x81");
    }
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><a v=\"x\x81\"/></r>\x81"));
    ASSERT_TRUE(doc.FindNextChild("a"));
    // The value's closing quote is a trail byte: the value would run to the end of the
    // text, and a value without its closing quote is not one.
    EXPECT_EQ(doc.GetChildAttribute("v"), "");
}

} // namespace
