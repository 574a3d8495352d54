// Editing: every change is one splice into the text followed by one walk over the records
// behind the splice, so the index always equals what a fresh parse of the text would build.

#include "xml/Markup.h"

#include "platform/CodePage.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
        return m_positions[parent].startClose + 2;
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

// "<tag/>\r\n" or "<tag>value</tag>\r\n" from pos.startOpen on; the element's length.
std::size_t CMarkup::LayOutNewNode(ElemPos& pos, std::size_t tagLength, std::size_t valueLength)
{
    const auto n = static_cast<std::int32_t>(tagLength);
    std::size_t elementLength;
    if (valueLength == 0) {
        elementLength = tagLength + 5;
        pos.startClose = pos.startOpen + n + 2;
        pos.endOpen = pos.startClose - 1;
        pos.endClose = pos.endOpen + 1;
    } else {
        elementLength = 2 * tagLength + valueLength + 7;
        pos.startClose = pos.startOpen + n + 1;
        pos.endOpen = pos.startClose + static_cast<std::int32_t>(valueLength) + 1;
        pos.endClose = pos.endOpen + n + 2;
    }
    pos.nextMarkup = pos.endClose + 3;
    return elementLength;
}

char* CMarkup::WriteNewNode(char* out, std::string_view tag, std::string_view text, std::size_t valueLength,
                            const std::uint8_t* leadBytes)
{
    *out++ = '<';
    out = WriteBytes(out, tag);
    if (valueLength == 0)
        return WriteBytes(out, "/>\r\n");
    *out++ = '>';
    out = WriteEscaped(out, text, valueLength, false, leadBytes);
    out = WriteBytes(out, "</");
    out = WriteBytes(out, tag);
    return WriteBytes(out, ">\r\n");
}

std::int32_t CMarkup::InsertNode(std::int32_t parent, std::int32_t before, const char* name, const char* text)
{
    const std::string_view tag = OrEmpty(name);
    const std::string_view textSource = OrEmpty(text);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    const std::size_t valueLength = EscapedLength(textSource, false, leadBytes);
    // The parent's name is written only when an empty parent opens up; its length bounds
    // every insertion, so it is measured here and copied only when needed.
    const NameSpan parentName = ElementName(parent);
    if (!RoomFor(2 * tag.size() + valueLength + parentName.length + 16))
        return 0;

    const std::int32_t r = AllocatePos();
    bool expandParent = false;
    const std::int32_t offset = NewNodeOffset(parent, before, expandParent);
    LinkNewNode(r, parent, before, offset);
    const std::size_t elementLength = LayOutNewNode(m_positions[r], tag.size(), valueLength);

    // An empty parent "<parent/>" becomes "<parent>\r\n" element "</parent>", its '/' replaced.
    std::int32_t splice = offset;
    std::int32_t replaced = 0;
    std::size_t insertion = elementLength;
    // Copied before the splice, which may overwrite the name's last byte (a trail byte).
    std::string parentNameText;
    if (expandParent) {
        parentNameText.assign(m_document, static_cast<std::size_t>(parentName.left), parentName.length);
        insertion += 5 + parentName.length;
        splice -= 3;
        replaced = 1;
        m_positions[parent].startClose -= 1;
        m_positions[parent].endOpen -= 1 + static_cast<std::int32_t>(parentName.length);
    }
    splice = splice < 0 ? 0 : (splice > Length() ? Length() : splice);
    replaced = replaced > Length() - splice ? Length() - splice : replaced;
    m_document.replace(static_cast<std::size_t>(splice), static_cast<std::size_t>(replaced), insertion, ' ');

    char* out = m_document.data() + splice;
    if (expandParent)
        out = WriteBytes(out, ">\r\n");
    out = WriteNewNode(out, tag, textSource, valueLength, leadBytes);
    if (expandParent) {
        out = WriteBytes(out, "</");
        WriteBytes(out, parentNameText);
    }
    ShiftFollowing(r, static_cast<std::int32_t>(insertion) - replaced);
    return r;
}

std::int32_t CMarkup::InsertAttributeAt(std::int32_t index, const char* name, const char* value)
{
    if (index == 0)
        return 0;
    const std::string_view nameText = OrEmpty(name);
    const std::string_view valueText = OrEmpty(value);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    // ' ' name '="' value '"'
    const std::size_t valueLength = EscapedLength(valueText, true, leadBytes);
    const std::size_t insertion = nameText.size() + valueLength + 4;
    if (!RoomFor(insertion))
        return 0;
    const auto length = static_cast<std::int32_t>(insertion);
    ElemPos& pos = m_positions[index];
    std::int32_t at = IsEmptyElement(index) ? pos.startClose - 1 : pos.startClose;
    at = at < 0 ? 0 : (at > Length() ? Length() : at);
    m_document.insert(static_cast<std::size_t>(at), insertion, ' ');
    char* out = m_document.data() + at + 1;
    out = WriteBytes(out, nameText);
    out = WriteBytes(out, "=\"");
    out = WriteEscaped(out, valueText, valueLength, true, leadBytes);
    *out = '"';
    pos.startClose += length;
    pos.endOpen += length;
    pos.endClose += length;
    pos.nextMarkup += length;
    ShiftFollowing(index, length);
    return length;
}
