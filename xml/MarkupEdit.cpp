// Editing: every change is one splice into the text followed by one walk over the records
// behind the splice, so the index always equals what a fresh parse of the text would build.

#include "xml/Markup.h"

#include "platform/CodePage.h"

#include <cstring>
#include <limits>

namespace {

// Edits stop short of what 32-bit offsets can address.
constexpr std::size_t MAX_DOCUMENT = std::numeric_limits<std::int32_t>::max() / 2;

std::string_view OrEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

const char* EntityFor(char c, bool attributeForm)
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
    std::string out;
    out.reserve(source.size() + source.size() / 10 + 7);
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    for (std::size_t at = 0; at < source.size();) {
        const unsigned char c = static_cast<unsigned char>(source[at]);
        if (leadBytes != nullptr && leadBytes[c]) {
            const std::size_t width = at + 1 < source.size() ? 2 : 1;
            out.append(source.substr(at, width));
            at += width;
            continue;
        }
        if (const char* entity = EntityFor(source[at], attributeForm))
            out += entity;
        else
            out += source[at];
        ++at;
    }
    return out;
}

void CMarkup::ReplaceText(std::int32_t offset, std::int32_t count, const std::string& insertion)
{
    const std::int32_t length = Length();
    offset = offset < 0 ? 0 : (offset > length ? length : offset);
    count = count < 0 ? 0 : (count > length - offset ? length - offset : count);
    m_document.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(count), insertion);
}

// Moves by shift every position behind an edit made at index: later elements entirely,
// the ancestors' end tags (their start tags lie before the edit), and index's own
// children, which follow an edit inside its start tag.
void CMarkup::ShiftFollowing(std::int32_t index, std::int32_t shift)
{
    std::int32_t top = m_positions[index].parent;
    std::int32_t at = index;
    for (;;) {
        bool descended = false;
        if (at == top) {
            top = m_positions[top].parent;
        } else if (m_positions[at].firstChild != 0) {
            at = m_positions[at].firstChild;
            descended = true;
        }
        if (!descended) {
            if (m_positions[at].nextSibling != 0) {
                at = m_positions[at].nextSibling;
            } else {
                do {
                    at = m_positions[at].parent;
                } while (at != top && at != 0 && m_positions[at].nextSibling == 0);
                if (at != top && at != 0)
                    at = m_positions[at].nextSibling;
            }
        }
        ElemPos& pos = m_positions[at];
        pos.endOpen += shift;
        pos.endClose += shift;
        pos.nextMarkup += shift;
        if (at != top) {
            pos.startOpen += shift;
            pos.startClose += shift;
        }
        if (at == 0)
            return;
    }
}

bool CMarkup::RoomFor(std::size_t insertion) const
{
    return insertion <= MAX_DOCUMENT && m_document.size() + insertion <= MAX_DOCUMENT;
}

std::int32_t CMarkup::InsertNode(std::int32_t parent, std::int32_t before, const char* name, const char* text)
{
    const std::string_view tag = OrEmpty(name);
    const std::string value = EscapeText(text, false);
    const std::string parentName = TagName(parent);
    if (!RoomFor(2 * tag.size() + value.size() + parentName.size() + 16))
        return 0;

    const std::int32_t r = AllocatePos();
    std::int32_t offset;
    bool expandParent = false;
    if (before != 0) {
        offset = m_positions[before].nextMarkup;
    } else if (m_positions[parent].firstChild != 0) {
        offset = m_positions[m_positions[parent].firstChild].startOpen;
    } else if (parent != 0 && IsEmptyElement(parent)) {
        offset = m_positions[parent].startClose + 2;
        expandParent = true;
    } else {
        offset = m_positions[parent].endOpen;
    }

    ElemPos& pos = m_positions[r];
    pos.startOpen = offset;
    pos.parent = parent;
    pos.firstChild = 0;
    if (before != 0) {
        pos.nextSibling = m_positions[before].nextSibling;
        m_positions[before].nextSibling = r;
    } else {
        pos.nextSibling = m_positions[parent].firstChild;
        m_positions[parent].firstChild = r;
    }

    const auto n = static_cast<std::int32_t>(tag.size());
    std::string insertion;
    if (value.empty()) {
        insertion.append("<").append(tag).append("/>\r\n");
        pos.startClose = pos.startOpen + n + 2;
        pos.endOpen = pos.startClose - 1;
        pos.endClose = pos.endOpen + 1;
    } else {
        insertion.append("<").append(tag).append(">").append(value).append("</").append(tag).append(">\r\n");
        pos.startClose = pos.startOpen + n + 1;
        pos.endOpen = pos.startClose + static_cast<std::int32_t>(value.size()) + 1;
        pos.endClose = pos.endOpen + n + 2;
    }
    pos.nextMarkup = pos.endClose + 3;

    std::int32_t splice = pos.startOpen;
    std::int32_t replaced = 0;
    if (expandParent) {
        insertion = ">\r\n" + insertion + "</" + parentName;
        splice -= 3;
        replaced = 1;
        m_positions[parent].startClose -= 1;
        m_positions[parent].endOpen -= 1 + static_cast<std::int32_t>(parentName.size());
    }
    ReplaceText(splice, replaced, insertion);
    ShiftFollowing(r, static_cast<std::int32_t>(insertion.size()) - replaced);
    return r;
}

std::int32_t CMarkup::InsertAttributeAt(std::int32_t index, const char* name, const char* value)
{
    if (index == 0)
        return 0;
    std::string insertion(" ");
    insertion.append(OrEmpty(name)).append("=\"").append(EscapeText(value, true)).append("\"");
    if (!RoomFor(insertion.size()))
        return 0;
    const auto length = static_cast<std::int32_t>(insertion.size());
    ElemPos& pos = m_positions[index];
    const std::int32_t at = IsEmptyElement(index) ? pos.startClose - 1 : pos.startClose;
    ReplaceText(at, 0, insertion);
    pos.startClose += length;
    pos.endOpen += length;
    pos.endClose += length;
    pos.nextMarkup += length;
    ShiftFollowing(index, length);
    return length;
}
