// Property: after any sequence of edits on any small document, the whole index (offsets and
// links of every element record, and the number of records in use) equals the index that a
// fresh parse of the resulting text builds.

#include "tests/xml/IndexShape.h"
#include "xml/Markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Builds random, deterministic documents per seed. Each has an optional declaration, comment and
// DOCTYPE before one root, and an optional trailing comment after it. Elements carry attributes,
// escaped text, comments, CDATA, indentation and end tags with a trailing space.
class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint32_t seed) : m_random(seed) {}

    std::string Document()
    {
        std::string text;
        if (Chance(3))
            text += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
        if (Chance(4))
            text += "<!-- prolog > comment -->\n";
        if (Chance(5))
            text += "<!DOCTYPE r SYSTEM \"r.dtd\">\n";
        Element(text, 0);
        if (Chance(4))
            text += "\r\n<!-- trailing -->";
        return text;
    }

    std::string Name()
    {
        static const char* const names[] = {"a", "b", "Robot", "Cabinet", "XCHG-Robot", "x.1", "n_2"};
        return names[Below(std::size(names))];
    }

    // Raw text for the editing calls: every character that must be escaped, and plain ones.
    std::string RawText()
    {
        // 15 usable characters. Below is given sizeof minus one so the terminating NUL is never
        // picked.
        static const char alphabet[] = "ab<&>'\"; =/?!\t-";
        std::string text;
        for (std::size_t n = Below(6); n > 0; --n)
            text += alphabet[Below(sizeof alphabet - 1)];
        return text;
    }

    // True with probability 1 in oneIn.
    bool Chance(std::size_t oneIn) { return Below(oneIn) == 0; }
    // Uniform over 0 to n - 1. n must be at least 1.
    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

private:
    // Form 0 is an empty tag, form 1 is text content, and forms 2 and 3 hold zero to three
    // children. From depth 3 on only forms 0 and 1 are drawn, so nesting stops at depth 3.
    void Element(std::string& text, int depth)
    {
        const std::string name = Name();
        text += Indent(depth) + "<" + name;
        for (std::size_t n = Below(3); n > 0; --n)
            text += " " + Name() + "=\"" + EscapedText() + "\"";
        const std::size_t form = depth >= 3 ? Below(2) : Below(4);
        if (form == 0) {
            text += Chance(2) ? "/>" : " />";
            return;
        }
        text += ">";
        if (form == 1) {
            text += EscapedText();
        } else {
            for (std::size_t n = Below(4); n > 0; --n) {
                if (Chance(5))
                    text += "<!-- c -->";
                if (Chance(8))
                    text += "<![CDATA[<x>]]>";
                text += "\r\n";
                Element(text, depth + 1);
                if (Chance(3))
                    text += EscapedText();
            }
            // When the loop runs zero times, this still writes CR LF and the indent, giving an
            // element that holds only whitespace.
            text += "\r\n" + Indent(depth);
        }
        // One end tag in six has a space before ">", which the parser accepts.
        text += Chance(6) ? "</" + name + " >" : "</" + name + ">";
    }

    std::string EscapedText()
    {
        static const char* const pieces[] = {"v", "1.5", " ", "&lt;", "&amp;", "&gt;", "&quot;", "'", "&#65;"};
        std::string text;
        for (std::size_t n = Below(4); n > 0; --n)
            text += pieces[Below(std::size(pieces))];
        return text;
    }

    std::string Indent(int depth) { return Chance(2) ? std::string(static_cast<std::size_t>(depth) * 2, ' ') : ""; }

    std::mt19937 m_random;
};

// Applies one random operation; returns a description for the failure trace.
std::string RandomOperation(CMarkup& doc, DocumentGenerator& gen)
{
    // A name with a space is used one time in ten, as written by the edit tests on real files.
    const std::string name = gen.Chance(10) ? "XCHG-Network Adapter" : gen.Name();
    const std::string text = gen.RawText();
    // Half the searches pass null, which matches any element name.
    const char* anyName = gen.Chance(2) ? nullptr : name.c_str();
    // Cases 5 and 6 both insert a child, so InsertChild is chosen 2 times in 9.
    switch (gen.Below(9)) {
    case 0:
        doc.FindNextElement(anyName);
        return "FindNextElement";
    case 1:
        doc.FindNextChild(anyName);
        return "FindNextChild";
    case 2:
        doc.EnterElement();
        return "EnterElement";
    case 3:
        doc.LeaveElement();
        return "LeaveElement";
    case 4:
        doc.InsertElement(name.c_str(), text.c_str());
        return "InsertElement " + name + " [" + text + "]";
    case 5:
    case 6:
        doc.InsertChild(name.c_str(), gen.Chance(2) ? text.c_str() : nullptr);
        return "InsertChild " + name;
    case 7:
        doc.AddAttribute(name.c_str(), text.c_str());
        return "AddAttribute " + name + " [" + text + "]";
    default:
        doc.AddChildAttribute(name.c_str(), text.c_str());
        return "AddChildAttribute " + name + " [" + text + "]";
    }
}

// Runs 400 seeds with 40 random operations each and compares the shapes after every operation.
// About one start in ten is empty, which tests the editing of a document with no root.
TEST(MarkupIndexProperty, EditedIndexEqualsFreshParse)
{
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        DocumentGenerator gen(seed);
        CMarkup doc;
        const std::string start = gen.Chance(10) ? std::string() : gen.Document();
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + start);
        // Every generated document is expected to parse, and only the empty start is expected to
        // fail.
        ASSERT_EQ(doc.SetDocument(start), !start.empty()) << doc.GetError();
        for (int step = 0; step < 40; ++step) {
            const std::string operation = RandomOperation(doc, gen);
            ASSERT_EQ(ShapeOf(doc), ShapeOfFreshParse(doc)) << "after " << operation << "\n" << doc.GetDocument();
        }
    }
}

} // namespace
