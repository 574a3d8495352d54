#pragma once
// One XML document held as a single text plus an index of element positions into it.
// Parsing fills the index in one pass; a cursor (current element, current child, level)
// moves through it; editing splices into the text and keeps the index equal to what a
// fresh parse of the new text would build. Names, values and text are never copied into
// the index: they are read from the text when asked for.
//
// The dialect is deliberately small and must stay as it is, because existing files and the
// web front end depend on it: only the first top-level element (the root) is indexed,
// attribute values are recognised only between double quotes, and the first '>' after a
// start tag's name ends the tag even inside a quoted value.
//
// Every scan is bounded by the text: whatever bytes SetDocument receives, nothing is read
// or written outside the text or the index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMarkup {
public:
    // Five byte offsets into the text, then three indexes into the index.
    struct ElemPos {
        std::int32_t startOpen = 0;   // '<' of the start tag
        std::int32_t startClose = 0;  // '>' of the start tag
        std::int32_t endOpen = 0;     // '<' of the end tag, or the '/' of an empty-element tag
        std::int32_t endClose = 0;    // '>' of the end tag (= startClose for an empty element)
        std::int32_t nextMarkup = 0;  // first '<' after endClose, or the text length
        std::int32_t parent = 0;      // 0 = the document record
        std::int32_t firstChild = 0;  // 0 = none
        std::int32_t nextSibling = 0; // 0 = none

        bool operator==(const ElemPos&) const = default;
    };

    // Tokenizer state within one scan. For a quoted token, left and right bound the bytes
    // inside the quotes; right < left is an empty token.
    struct Token {
        std::int32_t left = 0;
        std::int32_t right = -1;
        std::int32_t next = 0;
        bool quoted = false;
    };

    CMarkup();
    virtual ~CMarkup();

    // Reading. A null text counts as empty. False for an empty text or one that does not
    // parse; the text is kept either way, and the index is then empty.
    bool SetDocument(const char* text);
    bool SetDocument(std::string_view text);
    std::string GetDocument() const;
    bool HasRoot() const;

    // Navigation. A null or empty name matches any element.
    bool FindNextElement(const char* name);
    bool FindNextChild(const char* name);
    bool EnterElement();
    bool LeaveElement();
    // The decoded value of the current child's attribute; empty when there is no current
    // child, no such attribute, or its value is not double-quoted.
    std::string GetChildAttribute(const char* name) const;

    // Editing. Text and values are escaped as they are written; names are written as
    // passed. A null text or value counts as empty.
    bool InsertElement(const char* name, const char* text = nullptr);
    bool InsertChild(const char* name, const char* text = nullptr);
    bool AddAttribute(const char* name, const char* value);
    bool AddChildAttribute(const char* name, const char* value);

    // Message of the most recent parse failure; a later successful parse keeps it.
    const std::string& GetError() const { return m_error; }

    // Read-only inspection of the index and the cursor.
    const std::vector<ElemPos>& GetPositions() const { return m_positions; }
    std::int32_t GetNextFree() const { return m_nextFree; }
    std::int32_t GetCurrent() const { return m_current; }
    std::int32_t GetChild() const { return m_child; }
    std::int32_t GetLevel() const { return m_level; }
    // The name of the element at index (the first token of its start tag); empty for 0.
    std::string TagName(std::int32_t index) const;

private:
    // What the search for an element's start tag found: index > 0 is the new record and name
    // the first token of its start tag; 0 an end tag; -1 an error.
    struct OpenedElement {
        std::int32_t index = 0;
        Token name;
    };
    // The forms of tag the parser tells apart by the first token after '<'.
    enum class TagKind {
        Start, // an element's start tag, or an empty-element tag
        End, // an end tag where an element could begin
        SteppedOver // a processing instruction, comment, CDATA section or declaration
    };

    std::int32_t ParseElement(std::int32_t parent);
    OpenedElement OpenElement(std::int32_t parent);
    std::int32_t NewRecordUnder(std::int32_t parent);
    std::optional<Token> FirstTokenOfTag(std::int32_t tagOpen) const;
    TagKind KindOfTag(const Token& first) const;
    std::string_view EndingOfTag(const Token& first) const;
    void SetStartTagClose(std::int32_t index, std::int32_t tagClose);
    bool CloseElement(std::int32_t index, const Token& name);
    std::int32_t PlainEndTagClose(std::int32_t endOpen, const Token& name) const;
    std::int32_t ScannedEndTagClose(std::int32_t endOpen, const Token& name);
    void FinishElement(std::int32_t index);
    void AttachChild(std::int32_t parent, std::int32_t& lastChild, std::int32_t child);
    std::int32_t SetParseError(const char* message, const Token* name);

    bool NextToken(Token& token) const;
    bool SkipToChar(std::int32_t& offset, char c) const;
    std::int32_t FindEnding(std::int32_t from, std::string_view ending) const;
    std::string TokenText(const Token& token) const;
    bool TokenEquals(const Token& token, std::string_view text) const;
    bool NameMatches(std::int32_t index, const char* name) const;
    bool IsEmptyElement(std::int32_t index) const;
    std::int32_t PlainNameEnd(std::int32_t first) const;
    bool FindAttribute(Token& token, const char* name) const;
    std::string GetAttribute(std::int32_t index, const char* name) const;
    std::string UnescapeText(std::int32_t first, std::int32_t last) const;
    std::int32_t CharLength(std::int32_t offset, const std::uint8_t* leadBytes) const;
    std::int32_t Length() const { return static_cast<std::int32_t>(m_document.size()); }

    std::int32_t AllocatePos();
    std::int32_t ReleasePos();
    void ResetIndex();

    std::string EscapeText(const char* text, bool attributeForm) const;
    void ReplaceText(std::int32_t offset, std::int32_t count, const std::string& insertion);
    void ShiftFollowing(std::int32_t index, std::int32_t shift);
    // Where an element's name lies in the document; empty for no element.
    struct NameSpan {
        std::int32_t left = 0;
        std::size_t length = 0;
    };
    NameSpan ElementName(std::int32_t index) const;
    // The steps of InsertNode: where the new element goes (and whether an empty parent must
    // open up for it), how long it is, its place among its siblings, its offsets, and its text.
    std::int32_t NewNodeOffset(std::int32_t parent, std::int32_t before, bool& expandParent) const;
    void LinkNewNode(std::int32_t index, std::int32_t parent, std::int32_t before, std::int32_t offset);
    static std::size_t NewNodeLength(std::size_t tagLength, std::size_t valueLength);
    static std::size_t OpenedParentLength(std::size_t parentNameLength);
    static void LayOutNewNode(ElemPos& pos, std::size_t tagLength, std::size_t valueLength);
    void OpenUpEmptyParent(std::int32_t parent, std::size_t parentNameLength);
    static char* WriteNewNode(char* out, std::string_view tag, std::string_view text, std::size_t valueLength,
                              const std::uint8_t* leadBytes);
    std::int32_t InsertNode(std::int32_t parent, std::int32_t before, const char* name, const char* text);
    std::int32_t InsertAttributeAt(std::int32_t index, const char* name, const char* value);
    bool RoomFor(std::size_t insertion) const;

    // Offsets are 32-bit: a longer text is not indexed, and no edit grows the text past it.
    static constexpr std::size_t MAX_DOCUMENT = 0x3FFFFFFF;

    std::string m_document;
    std::int32_t m_level = 0;
    std::string m_error;
    std::vector<ElemPos> m_positions;
    std::int32_t m_current = 0;
    std::int32_t m_child = 0;
    std::int32_t m_nextFree = 1;
};
