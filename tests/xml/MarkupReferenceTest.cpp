// Differential test on documents written elsewhere: XML files that Debian packages install
// on every machine. The element tree that CMarkup indexes (names, nesting, order, start-tag
// offsets) must equal the one a full XML parser reports for the same bytes.

#include "xml/Markup.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One element as both walks report it: its depth below the root (the root is 0), its name, and the
// byte offset of its start tag's opening bracket. Defaulted equality lets the test compare whole
// records.
struct ElementSeen {
    int depth;
    std::string name;
    long long startOpen;
    bool operator==(const ElementSeen&) const = default;
};

// gtest finds this PrintTo by argument-dependent lookup, so a failing comparison prints the
// record's fields instead of raw bytes.
void PrintTo(const ElementSeen& e, std::ostream* os)
{
    *os << "{depth " << e.depth << ", " << e.name << " at " << e.startOpen << "}";
}

std::string ReadWhole(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk, so both parsers' offsets refer to the same
    // text. A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reached from expat's callbacks through the user-data pointer. The start handler needs the parser
// to ask for the byte offset, and depth counts the elements currently open.
struct ReferenceState {
    XML_Parser parser;
    int depth = 0;
    std::vector<ElementSeen> seen;
};

std::vector<ElementSeen> ReferenceTree(const std::string& text)
{
    ReferenceState state;
    state.parser = XML_ParserCreate(nullptr);
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(
        state.parser,
        [](void* data, const XML_Char* name, const XML_Char**) {
            auto* s = static_cast<ReferenceState*>(data);
            // Inside a start handler, XML_GetCurrentByteIndex gives the offset of the start tag's
            // first byte. Depth is recorded before it is incremented, so the root gets 0 and its
            // children 1.
            s->seen.push_back({s->depth, name, static_cast<long long>(XML_GetCurrentByteIndex(s->parser))});
            ++s->depth;
        },
        [](void* data, const XML_Char*) { --static_cast<ReferenceState*>(data)->depth; });
    const bool ok = XML_Parse(state.parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    // A parse error fails the test but still returns the elements seen so far, so the comparison
    // below shows where the two trees part.
    EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(state.parser));
    XML_ParserFree(state.parser);
    return state.seen;
}

// Walks the index with the navigation a reader uses: enter, find the next child, leave.
std::vector<ElementSeen> IndexedTree(CMarkup& doc)
{
    std::vector<ElementSeen> seen;
    if (!doc.FindNextElement(nullptr))
        return seen;
    auto record = [&](std::int32_t index, int depth) {
        seen.push_back({depth, doc.TagName(index), doc.GetPositions()[index].startOpen});
    };
    record(doc.GetCurrent(), 0);
    // Pre-order walk, matching the order of expat's start events. Each next child is recorded one
    // level below the current element and then entered. When no child remains, the walk climbs one
    // level and continues with the parent's next child, and a failed leave ends it.
    for (;;) {
        if (doc.FindNextChild(nullptr)) {
            record(doc.GetChild(), doc.GetLevel() + 1);
            doc.EnterElement();
        } else if (!doc.LeaveElement()) {
            break;
        }
    }
    return seen;
}

class MarkupReference : public ::testing::TestWithParam<const char*> {};

TEST_P(MarkupReference, IndexedTreeEqualsReferenceParser)
{
    const std::filesystem::path path = GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed (scripts/install-deps.sh installs it)";
    const std::string text = ReadWhole(path);
    CMarkup doc;
    ASSERT_TRUE(doc.SetDocument(text)) << doc.GetError();
    const std::vector<ElementSeen> expected = ReferenceTree(text);
    const std::vector<ElementSeen> indexed = IndexedTree(doc);
    // Keeps two near-empty lists, such as a file that parsed to almost nothing, from passing as
    // equal.
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(indexed.size(), expected.size());
    // The index's count of allocated entries, less one, must match the element count, so the index
    // holds no entries the walk did not reach.
    EXPECT_EQ(static_cast<std::size_t>(doc.GetNextFree() - 1), expected.size());
    // Only the common prefix is compared, so a size mismatch still reports the first differing
    // element; ASSERT stops at that first difference.
    for (std::size_t i = 0; i < std::min(indexed.size(), expected.size()); ++i)
        ASSERT_EQ(indexed[i], expected[i]) << "element " << i;
}

// Each path runs as a test case of its own, and a path absent on this machine is skipped rather
// than failed.
INSTANTIATE_TEST_SUITE_P(InstalledFiles, MarkupReference,
                         ::testing::Values("/usr/share/X11/xkb/rules/base.xml",
                                           "/usr/share/mime/packages/freedesktop.org.xml"));

} // namespace
