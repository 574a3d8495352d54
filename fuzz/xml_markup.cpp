// Any bytes as a document: parse, walk every indexed element with the reader's navigation,
// read attributes, then edit and parse the result again. Each input runs once with the
// single-byte and once with a double-byte code page.

#include "platform/CodePage.h"
#include "platform/testing/CodePageControl.h"
#include "xml/Markup.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

const char* const ATTRIBUTE_NAMES[] = {nullptr, "", "a", "Count", "SerialNo"};

void ReadEverything(CMarkup& doc)
{
    // Bounded: a walk visits each element once on the way down and once on the way up.
    const std::int32_t steps = 2 * doc.GetNextFree() + 4;
    for (std::int32_t step = 0; step < steps; ++step) {
        if (doc.FindNextChild(nullptr)) {
            for (const char* name : ATTRIBUTE_NAMES)
                doc.GetChildAttribute(name);
            doc.TagName(doc.GetChild());
            doc.EnterElement();
        } else if (!doc.LeaveElement()) {
            break;
        }
    }
    doc.FindNextElement("a");
    doc.FindNextChild("b");
}

void Edit(CMarkup& doc, std::string_view input)
{
    const std::string slice(input.substr(0, input.size() < 16 ? input.size() : 16));
    doc.InsertChild("x", slice.c_str());
    doc.AddChildAttribute("y", slice.c_str());
    doc.AddAttribute("z", slice.c_str());
    doc.EnterElement();
    doc.InsertElement("w");
    doc.InsertChild("v");
    doc.AddAttribute("u", "&\"");
    doc.LeaveElement();
    doc.InsertElement("second root");
}

// Every record in use points into the text and links only to records in use; the cursor
// names records in use. Later reads and edits rely on this.
void CheckIndex(const CMarkup& doc)
{
    const auto length = static_cast<std::int32_t>(doc.GetDocument().size());
    const std::int32_t used = doc.GetNextFree();
    const auto& records = doc.GetPositions();
    auto offset = [&](std::int32_t at) { return at >= 0 && at <= length; };
    auto link = [&](std::int32_t at) { return at >= 0 && at < used; };
    if (used < 1 || static_cast<std::size_t>(used) > records.size())
        __builtin_trap();
    for (std::int32_t i = 1; i < used; ++i) {
        const CMarkup::ElemPos& p = records[i];
        if (!offset(p.startOpen) || !offset(p.startClose) || !offset(p.endOpen) || !offset(p.endClose) ||
            !offset(p.nextMarkup) || !link(p.parent) || !link(p.firstChild) || !link(p.nextSibling))
            __builtin_trap();
        if (p.startOpen >= p.startClose || p.endOpen >= p.endClose || p.startClose > p.endClose ||
            p.endClose >= length || p.nextMarkup < p.endClose)
            __builtin_trap();
    }
    if (!link(doc.GetCurrent()) || !link(doc.GetChild()) || doc.GetLevel() < 0)
        __builtin_trap();
}

void RunOnce(std::string_view input)
{
    CMarkup doc;
    doc.SetDocument(input);
    doc.GetError();
    CheckIndex(doc);
    ReadEverything(doc);
    Edit(doc, input);
    CheckIndex(doc);
    CMarkup again;
    again.SetDocument(doc.GetDocument());
    ReadEverything(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::UseSingleByteCodePage();
    RunOnce(input);
    platform::UseDoubleByteCodePage({{0x81, 0x9F}, {0xE0, 0xFC}});
    RunOnce(input);
    platform::UseSingleByteCodePage();
    return 0;
}
