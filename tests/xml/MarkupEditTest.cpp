// Editing of CMarkup: the exact text written, and an index that stays equal to a fresh
// parse of that text after every edit.

#include "tests/xml/IndexShape.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares the whole index of the edited document, including record count, offsets and renumbered
// links, with the index a fresh parse of its current text builds.
#define EXPECT_INDEX_MATCHES_TEXT(doc) EXPECT_EQ(ShapeOf(doc), ShapeOfFreshParse(doc))

TEST(MarkupEdit, FirstElementOfAnEmptyDocument)
{
    // Both a null text and an empty text make SetDocument fail. InsertElement still creates the
    // root, makes it current as record 1 and ends the text with CR LF.
    for (const char* start : {static_cast<const char*>(nullptr), ""}) {
        CMarkup doc;
        EXPECT_FALSE(doc.SetDocument(start));
        ASSERT_TRUE(doc.InsertElement("a"));
        EXPECT_EQ(doc.GetDocument(), "<a/>\r\n");
        EXPECT_EQ(doc.GetCurrent(), 1);
        EXPECT_INDEX_MATCHES_TEXT(doc);
    }
}

// A text that holds only a comment has no root. InsertElement replaces the whole text, so the
// comment is lost.
TEST(MarkupEdit, InsertElementReplacesATextWithoutRoot)
{
    CMarkup doc;
    EXPECT_FALSE(doc.SetDocument("<!-- only a comment -->"));
    ASSERT_TRUE(doc.InsertElement("a", "t"));
    EXPECT_EQ(doc.GetDocument(), "<a>t</a>\r\n");
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

// In element text only <, & and > are escaped and quotes are written as they are. In an attribute
// value all five characters are escaped, and GetChildAttribute decodes them back.
TEST(MarkupEdit, EscapingInTextAndInValues)
{
    CMarkup doc;
    doc.SetDocument("");
    ASSERT_TRUE(doc.InsertElement("r"));
    ASSERT_TRUE(doc.InsertChild("t", "<&>'\""));
    ASSERT_TRUE(doc.AddChildAttribute("v", "<&>'\""));
    EXPECT_EQ(doc.GetDocument(), "<r>\r\n<t v=\"&lt;&amp;&gt;&apos;&quot;\">&lt;&amp;&gt;'\"</t>\r\n</r>\r\n");
    EXPECT_EQ(doc.GetChildAttribute("v"), "<&>'\"");
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

struct ChildCase {
    const char* before;
    const char* after;
};

TEST(MarkupEdit, InsertChildPlacesTheNewElement)
{
    const ChildCase cases[] = {
        // a single tag is expanded into start tag, CR LF, child, end tag
        {"<r/>", "<r>\r\n<c/>\r\n</r>"},
        {"<r a=\"1\" />", "<r a=\"1\" >\r\n<c/>\r\n</r>"},
        // after the text an element holds, directly before its end tag
        {"<r>text</r>", "<r>text<c/>\r\n</r>"},
        // after the last child, before what follows it
        {"<r><a/><!-- x --></r>", "<r><a/><c/>\r\n<!-- x --></r>"},
        {"<r>\r\n  <a/>\r\n</r>", "<r>\r\n  <a/>\r\n<c/>\r\n</r>"},
        {"<?xml version=\"1.0\"?>\r\n<r><a></a></r>\r\n<!-- tail -->",
         "<?xml version=\"1.0\"?>\r\n<r><a></a><c/>\r\n</r>\r\n<!-- tail -->"},
    };
    // FindNextElement(nullptr) puts the cursor on the root. InsertChild then adds under it, and
    // the new element becomes the current child, which the TagName check confirms.
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.before);
        CMarkup doc;
        ASSERT_TRUE(doc.SetDocument(c.before));
        ASSERT_TRUE(doc.FindNextElement(nullptr));
        ASSERT_TRUE(doc.InsertChild("c"));
        EXPECT_EQ(doc.GetDocument(), c.after);
        EXPECT_EQ(doc.TagName(doc.GetChild()), "c");
        EXPECT_INDEX_MATCHES_TEXT(doc);
    }
}

// The first insert goes after the current child a and becomes the current child. The second
// therefore goes after c, which is why d lies between c and b.
TEST(MarkupEdit, InsertChildAfterTheCurrentChild)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/><b/></r>"));
    ASSERT_TRUE(doc.FindNextChild("a"));
    ASSERT_TRUE(doc.InsertChild("c", "1"));
    ASSERT_TRUE(doc.InsertChild("d"));
    EXPECT_EQ(doc.GetDocument(), "<r><a/><c>1</c>\r\n<d/>\r\n<b/></r>");
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

// EnterElement makes a current. InsertElement writes x after it as a sibling, makes x current and
// clears the child cursor.
TEST(MarkupEdit, InsertElementAddsASiblingAfterTheCurrentElement)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/><b/></r>"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.InsertElement("x"));
    EXPECT_EQ(doc.GetDocument(), "<r><a/><x/>\r\n<b/></r>");
    EXPECT_EQ(doc.TagName(doc.GetCurrent()), "x");
    EXPECT_EQ(doc.GetChild(), 0);
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

// A document holds one root, so InsertElement is refused at the top level wherever the cursor
// stands.
TEST(MarkupEdit, SecondRootIsRefused)
{
    const char* text = "<r><a/></r>";
    CMarkup atRoot;
    ASSERT_TRUE(atRoot.SetDocument(text));
    ASSERT_TRUE(atRoot.FindNextChild("a"));
    EXPECT_FALSE(atRoot.InsertElement("x"));
    EXPECT_EQ(atRoot.GetDocument(), text);
    EXPECT_EQ(atRoot.GetChild(), 0);
    // The refused insert still clears the child cursor set by FindNextChild, while the root stays
    // current.
    EXPECT_EQ(atRoot.GetCurrent(), 1);

    CMarkup beforeRoot;
    ASSERT_TRUE(beforeRoot.SetDocument(text));
    EXPECT_FALSE(beforeRoot.InsertElement("x"));
    EXPECT_EQ(beforeRoot.GetDocument(), text);
    EXPECT_INDEX_MATCHES_TEXT(beforeRoot);
}

// Before any Find there is no current element, so insert and attribute calls refuse. After the
// root is found, AddChildAttribute still refuses because no child is selected.
TEST(MarkupEdit, EditsWithoutCursorChangeNothing)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><a/></r>"));
    EXPECT_FALSE(doc.InsertChild("c"));
    EXPECT_FALSE(doc.AddAttribute("n", "v"));
    EXPECT_FALSE(doc.AddChildAttribute("n", "v"));
    ASSERT_TRUE(doc.FindNextElement(nullptr));
    EXPECT_FALSE(doc.AddChildAttribute("n", "v"));
    EXPECT_EQ(doc.GetDocument(), "<r><a/></r>");
}

// Attributes go just before "/>" or ">" of the start tag, in call order. On s they go before its
// children, and on an empty e before "/>". AddAttribute targets the current element, here the
// root.
TEST(MarkupEdit, AttributesAppendInCallOrderAlsoOnEmptyElementsWithChildren)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument("<r><s><t/></s><e/></r>"));
    ASSERT_TRUE(doc.FindNextChild("s"));
    ASSERT_TRUE(doc.AddChildAttribute("n", "1"));
    ASSERT_TRUE(doc.AddChildAttribute("n", "2")); // not looked for: a duplicate is written
    ASSERT_TRUE(doc.FindNextChild("e"));
    ASSERT_TRUE(doc.AddChildAttribute("m", ""));
    ASSERT_TRUE(doc.AddAttribute("root", "yes"));
    EXPECT_EQ(doc.GetDocument(), "<r root=\"yes\"><s n=\"1\" n=\"2\"><t/></s><e m=\"\"/></r>");
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

// This sequence shows the cursor rules. InsertChild leaves the current element unchanged.
// EnterElement descends into the child just inserted. LeaveElement returns to the parent with the
// left element as child, so the next InsertChild follows it. Empty text writes a self-closing tag.
TEST(MarkupEdit, WriterSequenceBuildsNestedElementsWithAttributes)
{
    CMarkup doc;
    doc.SetDocument("");
    ASSERT_TRUE(doc.InsertElement("DUR-Record"));
    ASSERT_TRUE(doc.InsertChild("SYSTEM"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.InsertChild("Version", "2.0.0.1"));
    ASSERT_TRUE(doc.InsertChild("CabinetSerial", ""));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.InsertChild("ROBOT"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddAttribute("PWUDCOT", "5"));
    ASSERT_TRUE(doc.InsertChild("MSG-R"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddAttribute("Count", "20"));
    ASSERT_TRUE(doc.LeaveElement());
    // After LeaveElement from MSG-R, ROBOT is current again. Its start tag gains the attribute
    // after PWUDCOT, even though ROBOT already has a child.
    ASSERT_TRUE(doc.AddAttribute("AT", "0.0")); // lands on ROBOT, after the first attribute
    ASSERT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetDocument(),
              "<DUR-Record>\r\n"
              "<SYSTEM>\r\n"
              "<Version>2.0.0.1</Version>\r\n"
              "<CabinetSerial/>\r\n"
              "</SYSTEM>\r\n"
              "<ROBOT PWUDCOT=\"5\" AT=\"0.0\">\r\n"
              "<MSG-R Count=\"20\"/>\r\n"
              "</ROBOT>\r\n"
              "</DUR-Record>\r\n");
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

// Only the edited region changes. The declaration, comment, indentation and line ends before and
// after it stay byte for byte the same.
TEST(MarkupEdit, AppendingToAParsedFileKeepsEveryOtherByte)
{
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<!-- exchanges -->\r\n"
        "<DURrpl>\r\n"
        "  <Robot>\r\n"
        "    <XCHG-Robot DURid=\"1\"/>\r\n"
        "  </Robot>\r\n"
        "  <Cabinet/>\r\n"
        "</DURrpl>\r\n";
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(before));
    ASSERT_TRUE(doc.FindNextChild("Cabinet"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.InsertChild("XCHG-Network Adapter"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AddAttribute("SerialNo", "00:11\"&<>"));
    ASSERT_TRUE(doc.LeaveElement());
    ASSERT_TRUE(doc.LeaveElement());
    const std::string entry = "<XCHG-Network Adapter SerialNo=\"00:11&quot;&amp;&lt;&gt;\"/>\r\n";
    std::string expected = before;
    // The 10 characters of "<Cabinet/>" are replaced by the expanded element, which holds the new
    // entry.
    expected.replace(expected.find("<Cabinet/>"), 10, "<Cabinet>\r\n" + entry + "</Cabinet>");
    EXPECT_EQ(doc.GetDocument(), expected);
    EXPECT_INDEX_MATCHES_TEXT(doc);

    // The edited text must parse again. The new child then goes directly before "</Robot>", after
    // the indentation that followed the last child, so the entry itself is not indented.
    ASSERT_TRUE(doc.SetDocument(expected));
    ASSERT_TRUE(doc.FindNextChild("Robot"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.InsertChild("XCHG-Robot"));
    ASSERT_TRUE(doc.AddChildAttribute("DURid", "2"));
    // Replacing zero characters inserts the entry at that position.
    expected.replace(expected.find("</Robot>"), 0, "<XCHG-Robot DURid=\"2\"/>\r\n");
    EXPECT_EQ(doc.GetDocument(), expected);
    EXPECT_INDEX_MATCHES_TEXT(doc);
}

} // namespace
