#include "xml/Markup.h"

#include "platform/CodePage.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t WHITESPACE = 1;
constexpr std::uint8_t MARKUP = 2;

constexpr std::array<std::uint8_t, 256> MakeCharClasses()
{
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : std::string_view(" \t\n\r"))
        classes[c] = WHITESPACE;
    for (unsigned char c : std::string_view("<>=\\/?!"))
        classes[c] = MARKUP;
    return classes;
}

constexpr std::array<std::uint8_t, 256> CHAR_CLASSES = MakeCharClasses();

struct Entity {
    std::string_view name; // as it follows the '&', with its ';'
    char character;
};

constexpr std::array<Entity, 5> ENTITIES = {{
    {"lt;", '<'},
    {"amp;", '&'},
    {"gt;", '>'},
    {"apos;", '\''},
    {"quot;", '"'},
}};

const char* const ERR_TAG_NOT_FOUND = "Element tag not found";
const char* const ERR_ABRUPT_END = "Abrupt end within tag";
const char* const ERR_QUOTE_START = "Tag starts with quote";
const char* const ERR_END_NOT_FOUND = "End of tag not found";
const char* const ERR_END_MISMATCH = "End tag does not correspond to %s";
const char* const ERR_END_INCOMPLETE = "End tag not completed for element %s";

// An end tag's tokens, counted from 1: the '/' and then the name of the element it closes.
constexpr int END_TAG_NAME_TOKEN = 2;
constexpr std::string_view END_TAG_OPEN = "</";

// An attribute in a start tag, by token: the element's name is token 0; an attribute's name,
// the '=' and the quoted value follow one another.
constexpr int FIRST_ATTRIBUTE_TOKEN = 1;
constexpr int VALUE_AFTER_NAME = 2;

constexpr std::int32_t Offset(std::string_view text)
{
    return static_cast<std::int32_t>(text.size());
}

bool IsEmptyName(const char* name)
{
    return name == nullptr || *name == '\0';
}

} // namespace

CMarkup::CMarkup()
{
    SetDocument(static_cast<const char*>(nullptr));
}

CMarkup::~CMarkup() = default;

bool CMarkup::SetDocument(const char* text)
{
    return SetDocument(text ? std::string_view(text) : std::string_view());
}

bool CMarkup::SetDocument(std::string_view text)
{
    // Room for a few edits, so that appending an entry to a parsed file does not copy the
    // whole text to a new buffer first.
    m_document.clear();
    m_document.reserve(text.size() + text.size() / 256 + 256);
    m_document.assign(text.data(), text.size());
    const std::size_t wanted = text.size() / 64 + 8;
    if (m_positions.size() < wanted)
        m_positions.resize(wanted);
    ResetIndex();
    if (m_document.empty() || m_document.size() > MAX_DOCUMENT)
        return false;
    const std::int32_t root = ParseElement(0);
    if (root <= 0) {
        ResetIndex();
        return false;
    }
    m_positions[0].firstChild = root;
    m_current = m_child = m_level = 0;
    return true;
}

void CMarkup::ResetIndex()
{
    m_positions[0] = ElemPos{};
    m_nextFree = 1;
    m_current = m_child = m_level = 0;
}

std::string CMarkup::GetDocument() const
{
    return m_document;
}

bool CMarkup::HasRoot() const
{
    return !m_positions.empty() && m_positions[0].firstChild != 0;
}

// ---------------------------------------------------------------------------------------
// Parsing. The nesting is walked with an explicit stack rather than by recursion, so that
// a deeply nested text cannot exhaust the call stack; the order of steps and every result
// are those of a recursive descent in which each element parses its children in turn.

std::int32_t CMarkup::ParseElement(std::int32_t parent)
{
    struct Open {
        std::int32_t index;
        Token name;
        std::int32_t lastChild;
    };
    std::vector<Open> open;
    for (;;) {
        const std::int32_t enclosing = open.empty() ? parent : open.back().index;
        const OpenedElement opened = OpenElement(enclosing);
        const std::int32_t r = opened.index;
        if (r < 0)
            return -1;
        std::int32_t done;
        if (r == 0) {
            if (open.empty())
                return 0;
            const Open closing = open.back();
            open.pop_back();
            if (!CloseElement(closing.index, closing.name))
                return -1;
            done = closing.index;
        } else if (IsEmptyElement(r)) {
            FinishElement(r);
            done = r;
        } else {
            m_positions[r].endOpen = m_positions[r].startClose + 1;
            open.push_back({r, opened.name, 0});
            continue;
        }
        if (open.empty())
            return done;
        AttachChild(open.back().index, open.back().lastChild, done);
    }
}

// Finds the next start tag under parent, stepping over declarations, comments and CDATA.
CMarkup::OpenedElement CMarkup::OpenElement(std::int32_t parent)
{
    const std::int32_t r = NewRecordUnder(parent);
    std::int32_t scanFrom = m_positions[parent].endOpen;
    for (;;) {
        std::int32_t tagOpen = scanFrom;
        if (!SkipToChar(tagOpen, '<'))
            return {SetParseError(ERR_TAG_NOT_FOUND, nullptr), {}};
        m_positions[r].startOpen = tagOpen;
        // The parent's scan cursor follows the scan, so that what is stepped over here is
        // not looked at again.
        m_positions[parent].endOpen = tagOpen;

        const std::optional<Token> first = FirstTokenOfTag(tagOpen);
        if (!first)
            return {SetParseError(ERR_ABRUPT_END, nullptr), {}};
        if (first->quoted)
            return {SetParseError(ERR_QUOTE_START, nullptr), {}};
        const TagKind kind = KindOfTag(*first);
        if (kind == TagKind::End) {
            ReleasePos();
            return {0, {}};
        }
        const std::int32_t tagClose = FindEnding(first->next, EndingOfTag(*first));
        if (tagClose < 0)
            return {SetParseError(ERR_END_NOT_FOUND, nullptr), {}};
        if (kind == TagKind::Start) {
            SetStartTagClose(r, tagClose);
            return {r, *first};
        }
        scanFrom = tagClose;
    }
}

// A record for the next element under parent. Its start lies at the parent's scan cursor
// until a tag is found; its nextMarkup is provisional until the element is finished.
std::int32_t CMarkup::NewRecordUnder(std::int32_t parent)
{
    const std::int32_t r = AllocatePos();
    ElemPos& pos = m_positions[r];
    const ElemPos& up = m_positions[parent];
    pos.startOpen = up.endOpen;
    pos.nextMarkup = up.startClose + 1;
    pos.parent = parent;
    return r;
}

// The first token after the '<' at tagOpen; nothing when the text ends within it or right
// after it.
std::optional<CMarkup::Token> CMarkup::FirstTokenOfTag(std::int32_t tagOpen) const
{
    Token token;
    const std::int32_t first = tagOpen + 1;
    // Nearly every tag starts with its name right after '<'.
    const std::int32_t end = PlainNameEnd(first);
    if (end > first) {
        token.left = first;
        token.right = end - 1;
        token.next = end;
        return end < Length() ? std::optional<Token>(token) : std::nullopt;
    }
    token.next = first;
    return NextToken(token) ? std::optional<Token>(token) : std::nullopt;
}

CMarkup::TagKind CMarkup::KindOfTag(const Token& first) const
{
    switch (m_document[first.left]) {
    case '/':
        return TagKind::End;
    case '?':
    case '!':
        return TagKind::SteppedOver;
    default:
        return TagKind::Start;
    }
}

// What ends the tag that first begins. A '!' that is the last byte of the text is taken as
// a declaration, which ends with '>'.
std::string_view CMarkup::EndingOfTag(const Token& first) const
{
    const char kind = m_document[first.left];
    const char after = first.left + 1 < Length() ? m_document[first.left + 1] : '\0';
    if (kind == '?')
        return "?>";
    if (kind == '!' && after == '[')
        return "]]>";
    if (kind == '!' && after == '-')
        return "-->";
    return ">";
}

// tagClose is the '>' of index's start tag; an empty-element tag is the whole element.
void CMarkup::SetStartTagClose(std::int32_t index, std::int32_t tagClose)
{
    ElemPos& pos = m_positions[index];
    pos.startClose = tagClose;
    if (m_document[tagClose - 1] == '/') {
        pos.endOpen = tagClose - 1;
        pos.endClose = tagClose;
    }
}

// The end of a plain name that begins at first, as the tokenizer would scan it: a run of
// name characters in a single-byte code page. first itself when the text there is not such a
// name (a markup character, a quote, or a code page whose lead bytes the tokenizer must see).
std::int32_t CMarkup::PlainNameEnd(std::int32_t first) const
{
    if (platform::LeadByteTable() != nullptr || first >= Length())
        return first;
    const char* text = m_document.data();
    if (CHAR_CLASSES[static_cast<unsigned char>(text[first])] != 0 || text[first] == '"')
        return first;
    std::int32_t end = first + 1;
    while (end < Length() && CHAR_CLASSES[static_cast<unsigned char>(text[end])] == 0)
        ++end;
    return end;
}

// Checks the end tag that follows the children: '/', the element's name, and whatever
// else up to '>'.
bool CMarkup::CloseElement(std::int32_t index, const Token& name)
{
    const std::int32_t endOpen = m_positions[index].endOpen;
    std::int32_t close = PlainEndTagClose(endOpen, name);
    if (close < 0)
        close = ScannedEndTagClose(endOpen, name);
    if (close < 0)
        return false;
    m_positions[index].endClose = close;
    FinishElement(index);
    return true;
}

// Nearly every end tag is exactly "</name>", where the token scan would find '/', the name
// and '>' right after one another: the offset of that '>', or -1 when the tag is any other.
std::int32_t CMarkup::PlainEndTagClose(std::int32_t endOpen, const Token& name) const
{
    const std::int32_t nameLength = name.right - name.left + 1;
    const std::int32_t nameAt = endOpen + Offset(END_TAG_OPEN);
    const std::int32_t close = nameAt + nameLength;
    const bool plain = nameLength > 0 && endOpen + 1 < Length() && m_document[endOpen + 1] == '/' &&
        PlainNameEnd(nameAt) == close && close < Length() && m_document[close] == '>' &&
        std::memcmp(m_document.data() + nameAt, m_document.data() + name.left,
                    static_cast<std::size_t>(nameLength)) == 0;
    return plain ? close : -1;
}

// The end tag token by token: the '/' that ended the children, then the name, then anything
// up to a '>'. The offset of its last token, or -1 with the parse error set.
std::int32_t CMarkup::ScannedEndTagClose(std::int32_t endOpen, const Token& name)
{
    Token token;
    token.next = endOpen + 1;
    int count = 0;
    if (NextToken(token)) {
        for (;;) {
            ++count;
            if (!token.quoted) {
                if (count == END_TAG_NAME_TOKEN &&
                    !TokenEquals(token,
                                 std::string_view(m_document).substr(name.left, name.right - name.left + 1)))
                    return SetParseError(ERR_END_MISMATCH, &name);
                if (TokenEquals(token, ">"))
                    break;
            }
            if (!NextToken(token))
                break;
        }
    }
    if (count < END_TAG_NAME_TOKEN || token.left > token.right)
        return SetParseError(ERR_END_INCOMPLETE, &name);
    return token.left;
}

void CMarkup::FinishElement(std::int32_t index)
{
    ElemPos& pos = m_positions[index];
    pos.nextMarkup = pos.endClose;
    SkipToChar(pos.nextMarkup, '<');
}

void CMarkup::AttachChild(std::int32_t parent, std::int32_t& lastChild, std::int32_t child)
{
    if (lastChild == 0)
        m_positions[parent].firstChild = child;
    else
        m_positions[lastChild].nextSibling = child;
    lastChild = child;
    m_positions[parent].endOpen = m_positions[child].endClose + 1;
}

std::int32_t CMarkup::SetParseError(const char* message, const Token* name)
{
    m_error = message;
    if (name != nullptr) {
        const std::size_t at = m_error.find("%s");
        if (at != std::string::npos)
            m_error.replace(at, 2, TokenText(*name));
    }
    ReleasePos();
    return -1;
}

// ---------------------------------------------------------------------------------------
// Scanning. A lead byte and its trail byte are one character; only the first byte of a
// character is compared with markup. The end of the text ends every scan, also in the
// middle of a character.

std::int32_t CMarkup::CharLength(std::int32_t offset, const std::uint8_t* leadBytes) const
{
    if (leadBytes != nullptr && leadBytes[static_cast<unsigned char>(m_document[offset])] && offset + 1 < Length())
        return 2;
    return 1;
}

bool CMarkup::SkipToChar(std::int32_t& offset, char c) const
{
    const std::int32_t length = Length();
    if (offset < 0)
        offset = 0;
    if (offset >= length) {
        offset = length;
        return false;
    }
    const char* text = m_document.data();
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    if (leadBytes == nullptr) {
        const void* found = std::memchr(text + offset, c, static_cast<std::size_t>(length - offset));
        offset = found ? static_cast<std::int32_t>(static_cast<const char*>(found) - text) : length;
        return found != nullptr;
    }
    while (offset < length) {
        if (text[offset] == c)
            return true;
        offset += CharLength(offset, leadBytes);
    }
    offset = length;
    return false;
}

bool CMarkup::NextToken(Token& token) const
{
    const std::int32_t length = Length();
    const char* text = m_document.data();
    std::int32_t at = token.next < 0 ? 0 : token.next;
    while (at < length && CHAR_CLASSES[static_cast<unsigned char>(text[at])] == WHITESPACE)
        ++at;
    token.quoted = false;
    if (at >= length) {
        token.next = length;
        return false;
    }
    if (text[at] == '"') {
        token.left = at + 1;
        std::int32_t close = at + 1;
        const bool closed = SkipToChar(close, '"');
        token.right = close - 1;
        token.next = closed ? close + 1 : close;
        token.quoted = true;
        return token.next < length;
    }
    token.left = at;
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    std::int32_t end = at;
    while (end < length && CHAR_CLASSES[static_cast<unsigned char>(text[end])] == 0)
        end += CharLength(end, leadBytes);
    if (end == at)
        end = at + 1;
    token.right = end - 1;
    token.next = end;
    return end < length;
}

std::int32_t CMarkup::FindEnding(std::int32_t from, std::string_view ending) const
{
    if (ending.size() == 1 && from >= 0 && from < Length()) {
        const char* text = m_document.data();
        if (text[from] == ending[0])
            return from;
        const void* at = std::memchr(text + from, ending[0], static_cast<std::size_t>(Length() - from));
        return at ? static_cast<std::int32_t>(static_cast<const char*>(at) - text) : -1;
    }
    const std::size_t found = std::string_view(m_document).find(ending, static_cast<std::size_t>(from));
    return found == std::string_view::npos ? -1 : static_cast<std::int32_t>(found);
}

std::string CMarkup::TokenText(const Token& token) const
{
    if (token.left > token.right || token.left >= Length())
        return {};
    std::int32_t right = token.right;
    if (right >= Length())
        right = Length() - 1;
    return m_document.substr(static_cast<std::size_t>(token.left), static_cast<std::size_t>(right - token.left + 1));
}

bool CMarkup::TokenEquals(const Token& token, std::string_view text) const
{
    if (token.left > token.right || token.left >= Length())
        return text.empty();
    const std::int32_t right = token.right < Length() ? token.right : Length() - 1;
    return std::string_view(m_document).substr(token.left, right - token.left + 1) == text;
}

std::string CMarkup::TagName(std::int32_t index) const
{
    if (index <= 0 || index >= m_nextFree)
        return {};
    Token token;
    token.next = m_positions[index].startOpen + 1;
    return NextToken(token) ? TokenText(token) : std::string();
}

bool CMarkup::NameMatches(std::int32_t index, const char* name) const
{
    if (IsEmptyName(name))
        return true;
    Token token;
    token.next = m_positions[index].startOpen + 1;
    return NextToken(token) && TokenEquals(token, name);
}

bool CMarkup::IsEmptyElement(std::int32_t index) const
{
    return m_positions[index].startClose == m_positions[index].endOpen + 1;
}

// ---------------------------------------------------------------------------------------
// Navigation.

bool CMarkup::FindNextElement(const char* name)
{
    if (m_positions.empty())
        return false;
    std::int32_t candidate = m_current == 0 ? m_positions[0].firstChild : m_positions[m_current].nextSibling;
    for (; candidate != 0; candidate = m_positions[candidate].nextSibling) {
        if (NameMatches(candidate, name)) {
            m_current = candidate;
            m_child = 0;
            return true;
        }
    }
    return false;
}

bool CMarkup::FindNextChild(const char* name)
{
    if (m_current == 0)
        FindNextElement(nullptr);
    if (m_current == 0 || IsEmptyElement(m_current))
        return false;
    std::int32_t candidate = m_child != 0 ? m_positions[m_child].nextSibling : m_positions[m_current].firstChild;
    for (; candidate != 0; candidate = m_positions[candidate].nextSibling) {
        if (NameMatches(candidate, name)) {
            m_child = candidate;
            return true;
        }
    }
    return false;
}

bool CMarkup::EnterElement()
{
    if (m_child == 0)
        FindNextChild(nullptr);
    if (m_child == 0)
        return false;
    m_current = m_child;
    m_child = 0;
    ++m_level;
    return true;
}

bool CMarkup::LeaveElement()
{
    if (m_current == 0 || m_level <= 0)
        return false;
    m_child = m_current;
    m_current = m_positions[m_current].parent;
    --m_level;
    return true;
}

std::string CMarkup::GetChildAttribute(const char* name) const
{
    if (m_child == 0)
        return {};
    return GetAttribute(m_child, name);
}

// ---------------------------------------------------------------------------------------
// Attributes.

bool CMarkup::FindAttribute(Token& token, const char* name) const
{
    if (!NextToken(token))
        return false;
    int n = 0;
    int matched = 0;
    for (;;) {
        if (!token.quoted) {
            if (TokenEquals(token, ">") || TokenEquals(token, "/"))
                return false;
            if (!TokenEquals(token, "=") && n >= FIRST_ATTRIBUTE_TOKEN && matched == 0) {
                if (IsEmptyName(name))
                    return true;
                if (TokenEquals(token, name))
                    matched = n;
            }
        } else if (matched != 0 && n == matched + VALUE_AFTER_NAME) {
            return true;
        }
        ++n;
        if (!NextToken(token))
            return false;
    }
}

std::string CMarkup::GetAttribute(std::int32_t index, const char* name) const
{
    if (name == nullptr || index <= 0 || index >= m_nextFree)
        return {};
    Token token;
    token.next = m_positions[index].startOpen + 1;
    if (!FindAttribute(token, name))
        return {};
    std::int32_t right = token.right;
    if (right >= Length())
        --right;
    return UnescapeText(token.left, right);
}

std::string CMarkup::UnescapeText(std::int32_t first, std::int32_t last) const
{
    std::string out;
    if (last >= Length())
        last = Length() - 1;
    if (first < 0 || first > last)
        return out;
    out.reserve(static_cast<std::size_t>(last - first + 1));
    const char* text = m_document.data();
    const std::uint8_t* leadBytes = platform::LeadByteTable();
    std::int32_t at = first;
    while (at <= last) {
        if (text[at] == '&') {
            bool decoded = false;
            for (const Entity& entity : ENTITIES) {
                const auto nameLength = static_cast<std::int32_t>(entity.name.size());
                if (at + nameLength <= last && std::string_view(text + at + 1, entity.name.size()) == entity.name) {
                    out += entity.character;
                    at += nameLength + 1;
                    decoded = true;
                    break;
                }
            }
            if (!decoded) {
                out += '&';
                ++at;
            }
            continue;
        }
        const std::int32_t width = CharLength(at, leadBytes);
        out.append(text + at, static_cast<std::size_t>(width));
        at += width;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The index.

std::int32_t CMarkup::AllocatePos()
{
    if (static_cast<std::size_t>(m_nextFree) == m_positions.size())
        m_positions.resize(m_positions.size() + m_positions.size() / 2);
    m_positions[m_nextFree] = ElemPos{};
    return m_nextFree++;
}

std::int32_t CMarkup::ReleasePos()
{
    --m_nextFree;
    return 0;
}
