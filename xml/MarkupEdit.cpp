// Editing: every change is one splice into the text followed by one walk over the records
// behind the splice, so the index always equals what a fresh parse of the text would build.

#include "xml/Markup.h"

#include "platform/CodePage.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The pieces the editing writes around names, text and values.
constexpr std::string_view TAG_OPEN = "<";
constexpr std::string_view TAG_CLOSE = ">";
constexpr std::string_view EMPTY_TAG_CLOSE = "/>";
constexpr std::string_view END_TAG_OPEN = "</";
constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ATTRIBUTE_LEAD = " ";
constexpr std::string_view VALUE_OPEN = "=\"";
constexpr std::string_view VALUE_CLOSE = "\"";
// An empty parent "<parent/>" opens up as "<parent>" CR LF, the new element, "</parent>":
// its '/' gives way to these bytes before the element, and its end tag is written after it
// up to the '>' that stays.
constexpr std::string_view OPENED_PARENT_LEAD = ">\r\n";
constexpr std::int32_t EMPTY_TAG_SLASH = 1;

constexpr std::size_t Size(std::string_view text)
{
    return text.size();
}
constexpr std::int32_t Offset(std::string_view text)
{
    return static_cast<std::int32_t>(text.size());
}

std::string_view OrEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

constexpr const char* EntityFor(char c, bool attributeForm)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '&':
        return "&amp;";
    case '>':
        return "&gt;";
    case '\'':
        return attributeForm ? "&apos;" : nullptr;
    case '"':
        return attributeForm ? "&quot;" : nullptr;
    default:
        return nullptr;
    }
}

// The escaping is done in two passes, measure then write, so that an edit makes room in
// the text once and writes the escaped bytes straight into it, with no temporary strings.
// A lead byte and its trail byte are copied as one character, never escaped.
// Bytes an entity adds over the character it replaces, by character.
constexpr std::array<std::uint8_t, 256> MakeExtraLengths(bool attributeForm)
{
    std::array<std::uint8_t, 256> extra{};
    for (int c = 0; c < 256; ++c) {
        const char* entity = EntityFor(static_cast<char>(c), attributeForm);
        if (entity != nullptr)
            extra[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::char_traits<char>::length(entity) - 1);
    }
    return extra;
}

constexpr std::array<std::uint8_t, 256> TEXT_EXTRA = MakeExtraLengths(false);
constexpr std::array<std::uint8_t, 256> ATTRIBUTE_EXTRA = MakeExtraLengths(true);

std::size_t EscapedLength(std::string_view source, bool attributeForm, const std::uint8_t* leadBytes)
{
    const std::array<std::uint8_t, 256>& extra = attributeForm ? ATTRIBUTE_EXTRA : TEXT_EXTRA;
    std::size_t length = source.size();
    if (leadBytes == nullptr) {
        for (const char c : source)
            length += extra[static_cast<unsigned char>(c)];
        return length;
    }
    for (std::size_t at = 0; at < source.size();) {
        const unsigned char c = static_cast<unsigned char>(source[at]);
        if (leadBytes[c]) {
            at += at + 1 < source.size() ? 2 : 1;
            continue;
        }
        length += extra[c];
        ++at;
    }
    return length;
}

char* WriteBytes(char* out, std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// escapedLength is EscapedLength of the same source: when nothing is escaped, the bytes
// are the source's.
char* WriteEscaped(char* out, std::string_view source, std::size_t escapedLength, bool attributeForm,
                   const std::uint8_t* leadBytes)
{
    if (escapedLength == source.size())
        return WriteBytes(out, source);
    for (std::size_t at = 0; at < source.size();) {
        const unsigned char c = static_cast<unsigned char>(source[at]);
        if (leadBytes != nullptr && leadBytes[c]) {
            const std::size_t width = at + 1 < source.size() ? 2 : 1;
            std::memcpy(out, source.data() + at, width);
            out += width;
            at += width;
            continue;
        }
        if (const char* entity = EntityFor(source[at], attributeForm)) {
            const std::size_t length = std::strlen(entity);
            std::memcpy(out, entity, length);
            out += length;
        } else {
            *out++ = source[at];
        }
        ++at;
    }
    return out;
}

// Moves first, its later siblings and everything inside them by shift; parent is theirs.
void ShiftSubtrees(std::vector<CMarkup::ElemPos>& positions, std::int32_t first, std::int32_t parent,
                   std::int32_t shift)
{
    std::int32_t at = first;
    while (at != 0) {
        CMarkup::ElemPos& pos = positions[at];
        pos.startOpen += shift;
        pos.startClose += shift;
        pos.endOpen += shift;
        pos.endClose += shift;
        pos.nextMarkup += shift;
        if (pos.firstChild != 0) {
            at = pos.firstChild;
            continue;
        }
        while (at != parent && at != 0 && positions[at].nextSibling == 0)
            at = positions[at].parent;
        if (at == parent || at == 0)
            return;
        at = positions[at].nextSibling;
    }
}

} // namespace

bool CMarkup::InsertElement(const char* name, const char* text)
{
    const std::int32_t parent = m_current != 0 ? m_positions[m_current].parent : 0;
    m_child = 0;
    if (parent == 0) {
        if (HasRoot())
            return false;
        m_document.clear();
    }
    const std::int32_t inserted = InsertNode(parent, m_current, name, text);
    if (inserted == 0)
        return false;
    m_current = inserted;
    return true;
}

bool CMarkup::InsertChild(const char* name, const char* text)
{
    if (m_current == 0)
        return false;
    if (m_child == 0) {
        for (std::int32_t child = m_positions[m_current].firstChild; child != 0; child = m_positions[child].nextSibling)
            m_child = child;
    }
    const std::int32_t inserted = InsertNode(m_current, m_child, name, text);
    if (inserted == 0)
        return false;
    m_child = inserted;
    return true;
}

bool CMarkup::AddAttribute(const char* name, const char* value)
{
    if (m_current == 0)
        return false;
    return InsertAttributeAt(m_current, name, value) > 0;
}

bool CMarkup::AddChildAttribute(const char* name, const char* value)
{
    if (m_child == 0)
        return false;
    return InsertAttributeAt(m_child, name, value) > 0;
}

std::string CMarkup::EscapeText(const char* text, bool attributeForm) const
{
    const std::string_view source = OrEmpty(text);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    const std::size_t length = EscapedLength(source, attributeForm, leadBytes);
    std::string out(length, '\0');
    WriteEscaped(out.data(), source, length, attributeForm, leadBytes);
    return out;
}

void CMarkup::ReplaceText(std::int32_t offset, std::int32_t count, const std::string& insertion)
{
    const std::int32_t length = Length();
    offset = offset < 0 ? 0 : (offset > length ? length : offset);
    count = count < 0 ? 0 : (count > length - offset ? length - offset : count);
    m_document.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(count), insertion);
}

// Moves by shift every position behind an edit made at index: index's own children, which
// follow an edit inside its start tag; every later sibling of index and of each ancestor,
// with all it contains; and the ancestors' end tags (their start tags lie before the edit).
void CMarkup::ShiftFollowing(std::int32_t index, std::int32_t shift)
{
    ShiftSubtrees(m_positions, m_positions[index].firstChild, index, shift);
    for (std::int32_t at = index; at != 0;) {
        const ElemPos& pos = m_positions[at];
        const std::int32_t parent = pos.parent;
        if (pos.nextSibling != 0)
            ShiftSubtrees(m_positions, pos.nextSibling, parent, shift);
        ElemPos& up = m_positions[parent];
        up.endOpen += shift;
        up.endClose += shift;
        up.nextMarkup += shift;
        at = parent;
    }
}

bool CMarkup::RoomFor(std::size_t insertion) const
{
    return insertion <= MAX_DOCUMENT && m_document.size() + insertion <= MAX_DOCUMENT;
}

CMarkup::NameSpan CMarkup::ElementName(std::int32_t index) const
{
    NameSpan span;
    if (index <= 0 || index >= m_nextFree)
        return span;
    Token token;
    token.next = m_positions[index].startOpen + 1;
    if (NextToken(token) && token.left <= token.right && token.left < Length()) {
        span.left = token.left;
        span.length = static_cast<std::size_t>((token.right < Length() ? token.right : Length() - 1) - token.left + 1);
    }
    return span;
}

std::int32_t CMarkup::NewNodeOffset(std::int32_t parent, std::int32_t before, bool& expandParent) const
{
    expandParent = false;
    if (before != 0)
        return m_positions[before].nextMarkup;
    if (m_positions[parent].firstChild != 0)
        return m_positions[m_positions[parent].firstChild].startOpen;
    if (parent != 0 && IsEmptyElement(parent)) {
        expandParent = true;
        // Where the element lands once the parent has opened up: after its '>' and CR LF.
        return m_positions[parent].endOpen + Offset(OPENED_PARENT_LEAD);
    }
    return m_positions[parent].endOpen;
}

void CMarkup::LinkNewNode(std::int32_t index, std::int32_t parent, std::int32_t before, std::int32_t offset)
{
    ElemPos& pos = m_positions[index];
    pos.startOpen = offset;
    pos.parent = parent;
    pos.firstChild = 0;
    if (before != 0) {
        pos.nextSibling = m_positions[before].nextSibling;
        m_positions[before].nextSibling = index;
    } else {
        pos.nextSibling = m_positions[parent].firstChild;
        m_positions[parent].firstChild = index;
    }
}

// The offsets of "<tag/>\r\n" or "<tag>value</tag>\r\n" written from pos.startOpen on.
void CMarkup::LayOutNewNode(ElemPos& pos, std::size_t tagLength, std::size_t valueLength)
{
    const auto tag = static_cast<std::int32_t>(tagLength);
    const auto value = static_cast<std::int32_t>(valueLength);
    if (valueLength == 0) {
        pos.endOpen = pos.startOpen + Offset(TAG_OPEN) + tag; // on the '/'
        pos.startClose = pos.endOpen + 1;
        pos.endClose = pos.startClose;
    } else {
        pos.startClose = pos.startOpen + Offset(TAG_OPEN) + tag;
        pos.endOpen = pos.startClose + Offset(TAG_CLOSE) + value;
        pos.endClose = pos.endOpen + Offset(END_TAG_OPEN) + tag;
    }
    pos.nextMarkup = pos.endClose + Offset(TAG_CLOSE) + Offset(LINE_END);
}

char* CMarkup::WriteNewNode(char* out, std::string_view tag, std::string_view text, std::size_t valueLength,
                            const std::uint8_t* leadBytes)
{
    out = WriteBytes(out, TAG_OPEN);
    out = WriteBytes(out, tag);
    if (valueLength == 0) {
        out = WriteBytes(out, EMPTY_TAG_CLOSE);
        return WriteBytes(out, LINE_END);
    }
    out = WriteBytes(out, TAG_CLOSE);
    out = WriteEscaped(out, text, valueLength, false, leadBytes);
    out = WriteBytes(out, END_TAG_OPEN);
    out = WriteBytes(out, tag);
    out = WriteBytes(out, TAG_CLOSE);
    return WriteBytes(out, LINE_END);
}

std::int32_t CMarkup::InsertNode(std::int32_t parent, std::int32_t before, const char* name, const char* text)
{
    const std::string_view tag = OrEmpty(name);
    const std::string_view textSource = OrEmpty(text);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    const std::size_t valueLength = EscapedLength(textSource, false, leadBytes);
    // The parent's name is written only when an empty parent opens up; it is measured here
    // and copied only when needed.
    const NameSpan parentName = ElementName(parent);
    bool expandParent = false;
    const std::int32_t offset = NewNodeOffset(parent, before, expandParent);
    const std::size_t elementLength = NewNodeLength(tag.size(), valueLength);
    const std::size_t openingLength = expandParent ? OpenedParentLength(parentName.length) : 0;
    if (!RoomFor(elementLength + openingLength))
        return 0;

    const std::int32_t r = AllocatePos();
    LinkNewNode(r, parent, before, offset);
    LayOutNewNode(m_positions[r], tag.size(), valueLength);

    std::int32_t splice = offset;
    std::int32_t replaced = 0;
    // Copied before the splice, which may overwrite the name's last byte (a trail byte).
    std::string parentNameText;
    if (expandParent) {
        parentNameText.assign(m_document, static_cast<std::size_t>(parentName.left), parentName.length);
        splice = m_positions[parent].endOpen; // the parent's '/'
        replaced = EMPTY_TAG_SLASH;
        OpenUpEmptyParent(parent, parentName.length);
    }
    const std::size_t insertion = elementLength + openingLength;
    splice = splice < 0 ? 0 : (splice > Length() ? Length() : splice);
    replaced = replaced > Length() - splice ? Length() - splice : replaced;
    m_document.replace(static_cast<std::size_t>(splice), static_cast<std::size_t>(replaced), insertion, ' ');

    char* out = m_document.data() + splice;
    if (expandParent)
        out = WriteBytes(out, OPENED_PARENT_LEAD);
    out = WriteNewNode(out, tag, textSource, valueLength, leadBytes);
    if (expandParent) {
        out = WriteBytes(out, END_TAG_OPEN);
        WriteBytes(out, parentNameText);
    }
    ShiftFollowing(r, static_cast<std::int32_t>(insertion) - replaced);
    return r;
}

// The length of "<tag/>\r\n" or "<tag>value</tag>\r\n".
std::size_t CMarkup::NewNodeLength(std::size_t tagLength, std::size_t valueLength)
{
    if (valueLength == 0)
        return Size(TAG_OPEN) + tagLength + Size(EMPTY_TAG_CLOSE) + Size(LINE_END);
    return Size(TAG_OPEN) + tagLength + Size(TAG_CLOSE) + valueLength + Size(END_TAG_OPEN) + tagLength +
        Size(TAG_CLOSE) + Size(LINE_END);
}

// What an empty parent adds around its new element when it opens up.
std::size_t CMarkup::OpenedParentLength(std::size_t parentNameLength)
{
    return Size(OPENED_PARENT_LEAD) + Size(END_TAG_OPEN) + parentNameLength;
}

// The parent's offsets for the splice that opens it up: its start tag now closes where its
// '/' was. The shift after the splice moves its end fields by the whole insertion less that
// '/', so its end tag is set back by the "</name" written before its '>', and lands on the
// '<' of it.
void CMarkup::OpenUpEmptyParent(std::int32_t parent, std::size_t parentNameLength)
{
    ElemPos& pos = m_positions[parent];
    pos.startClose = pos.endOpen;
    pos.endOpen -= Offset(END_TAG_OPEN) + static_cast<std::int32_t>(parentNameLength) - EMPTY_TAG_SLASH;
}

std::int32_t CMarkup::InsertAttributeAt(std::int32_t index, const char* name, const char* value)
{
    if (index == 0)
        return 0;
    const std::string_view nameText = OrEmpty(name);
    const std::string_view valueText = OrEmpty(value);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    const std::size_t valueLength = EscapedLength(valueText, true, leadBytes);
    const std::size_t insertion =
        Size(ATTRIBUTE_LEAD) + nameText.size() + Size(VALUE_OPEN) + valueLength + Size(VALUE_CLOSE);
    if (!RoomFor(insertion))
        return 0;
    const auto length = static_cast<std::int32_t>(insertion);
    ElemPos& pos = m_positions[index];
    // After the attributes already there: before the '/' of an empty-element tag.
    std::int32_t at = IsEmptyElement(index) ? pos.endOpen : pos.startClose;
    at = at < 0 ? 0 : (at > Length() ? Length() : at);
    m_document.insert(static_cast<std::size_t>(at), insertion, ' ');
    char* out = m_document.data() + at;
    out = WriteBytes(out, ATTRIBUTE_LEAD);
    out = WriteBytes(out, nameText);
    out = WriteBytes(out, VALUE_OPEN);
    out = WriteEscaped(out, valueText, valueLength, true, leadBytes);
    WriteBytes(out, VALUE_CLOSE);
    pos.startClose += length;
    pos.endOpen += length;
    pos.endClose += length;
    pos.nextMarkup += length;
    ShiftFollowing(index, length);
    return length;
}
