#pragma once
// The element index of a document in a form that two documents can be compared by: the
// records in document order, with their links given as positions in that order. Editing
// appends new records at the end of the index while a parse numbers them in document
// order, so record numbers differ where the trees, offsets and links are the same.

#include "xml/Markup.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const CMarkup::ElemPos& p, std::ostream* os)
{
    *os << "{" << p.startOpen << "," << p.startClose << "," << p.endOpen << "," << p.endClose << ","
        << p.nextMarkup << " | parent " << p.parent << " first " << p.firstChild << " next " << p.nextSibling << "}";
}

struct IndexShape {
    std::vector<CMarkup::ElemPos> elements; // document order; links renumbered, 0 = none/document
    std::int32_t recordsInUse = 0;          // m_nextFree - 1
    bool operator==(const IndexShape&) const = default;
};

inline void PrintTo(const IndexShape& s, std::ostream* os)
{
    *os << s.recordsInUse << " records in use, " << s.elements.size() << " reachable:";
    for (const auto& e : s.elements) {
        *os << "\n  ";
        PrintTo(e, os);
    }
}

inline IndexShape ShapeOf(const CMarkup& doc)
{
    const auto& records = doc.GetPositions();
    IndexShape shape;
    shape.recordsInUse = doc.GetNextFree() - 1;
    std::vector<std::int32_t> order;       // record numbers in document order
    std::vector<std::int32_t> numberOf(records.size(), 0);
    std::vector<std::int32_t> pending;
    if (!records.empty() && records[0].firstChild != 0)
        pending.push_back(records[0].firstChild);
    // Pre-order walk; bounded so that a broken (cyclic) index ends the walk instead of the test.
    while (!pending.empty() && order.size() < records.size()) {
        const std::int32_t at = pending.back();
        pending.pop_back();
        if (at <= 0 || static_cast<std::size_t>(at) >= records.size())
            break;
        order.push_back(at);
        numberOf[at] = static_cast<std::int32_t>(order.size());
        if (records[at].nextSibling != 0)
            pending.push_back(records[at].nextSibling);
        if (records[at].firstChild != 0)
            pending.push_back(records[at].firstChild);
    }
    auto renumber = [&](std::int32_t link) {
        return link > 0 && static_cast<std::size_t>(link) < numberOf.size() ? numberOf[link] : (link == 0 ? 0 : -1);
    };
    for (std::int32_t at : order) {
        CMarkup::ElemPos e = records[at];
        e.parent = renumber(e.parent);
        e.firstChild = renumber(e.firstChild);
        e.nextSibling = renumber(e.nextSibling);
        shape.elements.push_back(e);
    }
    return shape;
}

// The shape a fresh parse of the document's current text builds.
inline IndexShape ShapeOfFreshParse(const CMarkup& doc)
{
    CMarkup fresh;
    fresh.SetDocument(std::string_view(doc.GetDocument()));
    return ShapeOf(fresh);
}
