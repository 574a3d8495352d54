// Parsing, navigation and attribute reading of CMarkup.

#include "tests/xml/IndexShape.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ElemPos = CMarkup::ElemPos;

// Expected outcome of one SetDocument call on a new CMarkup.
struct ParseCase {
    const char* text;
    bool parses;
    const char* message; // m_error afterwards, on a fresh object
};

TEST(MarkupParse, ResultsAndMessages)
{
    // The table shows several rules. Parsing stops after the root's end tag, so trailing text is
    // never checked. End tag names match case-sensitively. Spaces after "<" or "</" and text after
    // the end tag name are accepted. A lone end tag fails without a message.
    const ParseCase cases[] = {
        {"", false, ""},
        {"<a>", false, "Element tag not found"},
        {"plain text", false, "Element tag not found"},
        {"<a></b>", false, "End tag does not correspond to a"},
        {"<a><b></a>", false, "End tag does not correspond to b"},
        {"<a>text</A>", false, "End tag does not correspond to a"},
        {"<", false, "Abrupt end within tag"},
        {"<a", false, "Abrupt end within tag"},
        {"<a b", false, "End of tag not found"},
        {"<!-- never closed ->", false, "End of tag not found"},
        {"<?xml version=\"1.0\"", false, "End of tag not found"},
        {"<\"a\"/>", false, "Tag starts with quote"},
        {"<a></a", false, "End tag not completed for element a"},
        {"<a></>", false, "End tag not completed for element a"},
        {"<a></a \"\"", false, "End tag not completed for element a"},
        {"</a>", false, ""},
        {"<a/>", true, ""},
        {"<a></a>", true, ""},
        {"<a>< /a>", true, ""},
        {"<a></ a>", true, ""},
        {"<a></a junk>", true, ""},
        {"<a/><b/>", true, ""},
        {"<a/>junk that is never looked at <", true, ""},
        {"<a><![CDATA[<b>]]></a>", true, ""},
        {"<a x=\">\"></a>", true, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        CMarkup doc;
        EXPECT_EQ(doc.SetDocument(c.text), c.parses);
        EXPECT_EQ(doc.GetError(), c.message);
        EXPECT_EQ(doc.HasRoot(), c.parses);
        EXPECT_EQ(doc.GetDocument(), c.text);
        // A failed parse resets the index: one record in use, record 0 at its default, and no
        // child to find.
        if (!c.parses) {
            EXPECT_EQ(doc.GetNextFree(), 1);
            EXPECT_EQ(doc.GetPositions()[0], ElemPos{});
            EXPECT_FALSE(doc.FindNextChild(nullptr));
        }
    }
}

TEST(MarkupParse, NullTextFailsWithoutRoot)
{
    CMarkup doc;
    EXPECT_FALSE(doc.SetDocument(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(doc.HasRoot());
    EXPECT_EQ(doc.GetDocument(), "");
}

// The message from the first failure is kept. A later failure without a message does not replace
// it, and neither does a later success.
TEST(MarkupParse, ErrorMessageSurvivesLaterParses)
{
    CMarkup doc;
    EXPECT_FALSE(doc.SetDocument("<a><b></a>"));
    EXPECT_FALSE(doc.SetDocument("</a>"));
    EXPECT_EQ(doc.GetError(), "End tag does not correspond to b");
    EXPECT_TRUE(doc.SetDocument("<a/>"));
    EXPECT_EQ(doc.GetError(), "End tag does not correspond to b");
}

// The record fields are startOpen, startClose, endOpen, endClose, nextMarkup, parent, firstChild
// and nextSibling. For <b/> the record is 9 for "<", 12 for ">", 11 for the "/" that serves as
// endOpen of a self-closing tag, 12, and 14, because nextMarkup skips the text "t" to reach "<c>".
TEST(MarkupParse, IndexRecordsOfASmallDocument)
{
    //                  0         1         2
    //                  0123456789012345678901234
    const char* text = "<a x=\"1\"><b/>t<c></c></a>";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(text));
    const auto& p = doc.GetPositions();
    EXPECT_EQ(doc.GetNextFree(), 4);
    // Record 0 is the document. Its only link is firstChild 1, the root.
    EXPECT_EQ(p[0], (ElemPos{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(p[1], (ElemPos{0, 8, 21, 24, 25, 0, 2, 0}));
    EXPECT_EQ(p[2], (ElemPos{9, 12, 11, 12, 14, 1, 0, 3}));
    EXPECT_EQ(p[3], (ElemPos{14, 16, 17, 20, 21, 1, 0, 0}));
}

// The scan for the end of the start tag does not honour quotes. The ">" at offset 6 inside x's
// value ends the tag, and the rest is taken as content.
TEST(MarkupParse, GreaterThanInsideQuotedValueEndsTheStartTag)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<a x=\">\"></a>"));
    EXPECT_EQ(doc.GetPositions()[1].startClose, 6);
}

// The parse stops after the first top-level element. b gets no record, so FindNextElement cannot
// reach it. The root's nextMarkup of 4 points at "<b/>".
TEST(MarkupParse, OnlyTheRootIsIndexed)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<a/><b/>"));
    EXPECT_EQ(doc.GetNextFree(), 2);
    EXPECT_TRUE(doc.FindNextElement("a"));
    EXPECT_FALSE(doc.FindNextElement("b"));
    EXPECT_EQ(doc.GetPositions()[1].nextMarkup, 4);
}

// The declaration, comment and DOCTYPE before the root are skipped. CDATA and the comment inside r
// are also skipped, so d is r's only child and three records are in use.
TEST(MarkupParse, StepsOverDeclarationCommentDoctypeAndCdata)
{
    const char* text =
        "<?xml version=\"1.0\"?>\r\n"
        "<!-- a comment with > and <tags> inside -->\r\n"
        "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n"
        "<r><![CDATA[<b>x</b>]]><!-- <c/> --><d/></r>";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(text));
    ASSERT_TRUE(doc.FindNextElement(nullptr));
    EXPECT_EQ(doc.TagName(doc.GetCurrent()), "r");
    EXPECT_EQ(doc.GetPositions()[doc.GetCurrent()].startOpen, std::string(text).find("<r>"));
    ASSERT_TRUE(doc.FindNextChild(nullptr));
    EXPECT_EQ(doc.TagName(doc.GetChild()), "d");
    EXPECT_FALSE(doc.FindNextChild(nullptr));
    EXPECT_EQ(doc.GetNextFree(), 3);
}

TEST(MarkupParse, ArrayIsPresizedGrowsByHalfAndNeverShrinks)
{
    std::string text = "<r>";
    for (int i = 0; i < 20; ++i)
        text += "<e/>";
    text += "</r>"; // 87 bytes: presized to 87 / 64 + 8 = 9 records, 22 needed
    CMarkup doc;
    // A new object holds 8 records before any parse.
    EXPECT_EQ(doc.GetPositions().size(), 8u);
    ASSERT_TRUE(doc.SetDocument(text));
    EXPECT_EQ(doc.GetNextFree(), 22);
    EXPECT_EQ(doc.GetPositions().size(), 28u); // 9 -> 13 -> 19 -> 28
    ASSERT_TRUE(doc.SetDocument("<a/>"));
    // The second, smaller document reuses the grown array of 28 records.
    EXPECT_EQ(doc.GetPositions().size(), 28u);
}

// 200000 levels of nesting. Records are numbered in document order, so the nth opened element is
// record n and its parent is record n - 1.
TEST(MarkupParse, DeepNestingParses)
{
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(text));
    EXPECT_EQ(doc.GetNextFree(), depth + 1);
    EXPECT_EQ(doc.GetPositions()[depth].parent, depth - 1);
}

// Names match case-sensitively and only in full. A failed search leaves the child cursor on the
// last match, record 4.
TEST(MarkupNavigation, NamesMatchExactlyAndInFull)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<root><Robot/><robots/><robot/></root>"));
    ASSERT_TRUE(doc.FindNextChild("robot"));
    EXPECT_EQ(doc.GetChild(), 4);
    EXPECT_FALSE(doc.FindNextChild("robot"));
    EXPECT_EQ(doc.GetChild(), 4);
    EXPECT_FALSE(doc.FindNextChild("Rob"));
}

// With no current element, FindNextChild first selects the root and then searches its children. A
// failed FindNextElement on the root leaves the child cursor alone. LeaveElement fails at level 0.
// After leaving, the element just left becomes the child, so the next search continues from there.
TEST(MarkupNavigation, CursorMovesAsReadersAndWritersExpect)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><a><a1/><a2/></a><b/><c/></r>"));
    EXPECT_FALSE(doc.LeaveElement());
    ASSERT_TRUE(doc.FindNextChild("b")); // finds the root first
    EXPECT_EQ(doc.GetCurrent(), 1);
    EXPECT_EQ(doc.GetChild(), 5);
    ASSERT_TRUE(doc.FindNextChild(nullptr));
    EXPECT_EQ(doc.TagName(doc.GetChild()), "c");

    EXPECT_FALSE(doc.FindNextElement(nullptr)); // the root has no siblings
    EXPECT_EQ(doc.GetChild(), 6);

    CMarkup reader;
    ASSERT_TRUE(reader.SetDocument("<r><a><a1/><a2/></a><b/><c/></r>"));
    ASSERT_TRUE(reader.EnterElement()); // into the root's first child
    EXPECT_EQ(reader.TagName(reader.GetCurrent()), "a");
    EXPECT_EQ(reader.GetLevel(), 1);
    ASSERT_TRUE(reader.EnterElement());
    EXPECT_EQ(reader.TagName(reader.GetCurrent()), "a1");
    EXPECT_FALSE(reader.EnterElement()); // a1 is empty
    EXPECT_TRUE(reader.FindNextElement("a2"));
    EXPECT_TRUE(reader.LeaveElement());
    EXPECT_EQ(reader.TagName(reader.GetChild()), "a2");
    EXPECT_TRUE(reader.LeaveElement());
    EXPECT_EQ(reader.TagName(reader.GetChild()), "a");
    EXPECT_EQ(reader.GetLevel(), 0);
    EXPECT_FALSE(reader.LeaveElement());
    ASSERT_TRUE(reader.FindNextChild(nullptr)); // continues after the element just left
    EXPECT_EQ(reader.TagName(reader.GetChild()), "b");
}

TEST(MarkupAttributes, LookUpOnOneStartTag)
{
    CMarkup doc;
    // Only double-quoted values are read. b's single-quoted value and e's unquoted value both read
    // as empty, just like a missing name or a null name.
    ASSERT_TRUE(doc.SetDocument("<r><e a=\"1&amp;lt;&#65;&\" b='2' d=\"\" e=x f=\"v\"/></r>"));
    ASSERT_TRUE(doc.FindNextChild("e"));
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"a", "1&lt;&#65;&"},
        {"b", ""},
        {"d", ""},
        {"e", ""},
        {"f", "v"},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doc.GetChildAttribute(c.name), c.value);
    }
    EXPECT_EQ(doc.GetChildAttribute(nullptr), "");
}

TEST(MarkupAttributes, EntitiesDecodeInOnePassAndOnlyWithinTheValue)
{
    CMarkup doc;
    // Each entity is decoded once. b shows that "&amp;lt;" becomes "&lt;" and not "<". An entity
    // without its ";" at the end of a value is kept literally.
    ASSERT_TRUE(doc.SetDocument("<r><e a=\"&lt;&amp;&gt;&apos;&quot;\" b=\"&amp;lt;\" c=\"x&amp\" d=\"&lt\"/></r>"));
    ASSERT_TRUE(doc.FindNextChild(nullptr));
    EXPECT_EQ(doc.GetChildAttribute("a"), "<&>'\"");
    EXPECT_EQ(doc.GetChildAttribute("b"), "&lt;");
    EXPECT_EQ(doc.GetChildAttribute("c"), "x&amp");
    EXPECT_EQ(doc.GetChildAttribute("d"), "&lt");
}

// The root is current but no child is selected, and GetChildAttribute reads only the child, so the
// root's own attribute is not seen.
TEST(MarkupAttributes, NoCurrentChildReadsNothing)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r a=\"1\"/>"));
    EXPECT_EQ(doc.GetChildAttribute("a"), "");
}

TEST(MarkupSafety, TruncatedInputsStayInsideTheText)
{
    // Each ends where a scan would otherwise read on: in a quote, after '&', after '<'.
    const char* texts[] = {
        "<a b=\"", "<a b=\"x", "<a/><", "<a>&", "<a b=\"&\"/>", "<a></a \"", "<!", "<!-", "<![", "<?", "< ", "<a \"",
    };
    // The result of each call is ignored. The test asks only that every call returns and that the
    // index still equals a fresh parse of the resulting text.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CMarkup doc;
        doc.SetDocument(text);
        doc.FindNextChild(nullptr);
        doc.GetChildAttribute("b");
        doc.InsertChild("c", "&");
        doc.AddAttribute("d", "\"");
        EXPECT_EQ(ShapeOf(doc), ShapeOfFreshParse(doc));
    }
}

} // namespace
