/*
 * Maps each fault kind to the short name used in help texts and in the ledger, and maps a name
 * back to its kind. All three functions scan the one table below in order.
 */
#include "tools/simulator/Faults.h"

#include <utility>

namespace simulator {
namespace {

// The table's order is the order FaultNames lists them in. A kind left out of it prints as
// "unknown", and its name cannot be parsed back.
const std::pair<FaultKind, const char*> kNames[] = {
    {FaultKind::None, "none"},
    {FaultKind::LateReply, "late"},
    {FaultKind::WrongArgument, "wrong-argument"},
    {FaultKind::Argument7, "argument-7"},
    {FaultKind::WrongMagic, "wrong-magic"},
    {FaultKind::WrongType, "wrong-type"},
    {FaultKind::TooLong, "too-long"},
    {FaultKind::ShortPayload, "short-payload"},
    {FaultKind::SplitWrites, "split"},
    {FaultKind::CloseMidFrame, "close-mid-frame"},
    {FaultKind::ResetMidFrame, "reset-mid-frame"},
    {FaultKind::Silence, "silence"},
    {FaultKind::PoisonedValue, "poisoned-value"},
};

} // namespace

const char* FaultName(FaultKind kind)
{
    for (const auto& [k, name] : kNames)
        if (k == kind)
            return name;
    return "unknown";
}

std::optional<FaultKind> FaultFromName(const std::string& name)
{
    // The comparison is exact and case-sensitive, so "Late" finds nothing and yields nullopt.
    for (const auto& [k, n] : kNames)
        if (name == n)
            return k;
    return std::nullopt;
}

std::vector<std::string> FaultNames()
{
    std::vector<std::string> names;
    for (const auto& entry : kNames)
        names.emplace_back(entry.second);
    return names;
}

} // namespace simulator
