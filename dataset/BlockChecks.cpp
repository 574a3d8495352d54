#include "dataset/BlockChecks.h"

#include <cmath>

namespace {

// A clock set back by up to this much still finds its own files plausible, and may have
// consolidated a set this much before it began.
constexpr std::int64_t kFutureTolerance = 366LL * 86400;
constexpr std::uint32_t kMillisecondsPerSecond = 1000;

bool IsSerialField(const char (&field)[kSerialFieldSize])
{
    std::size_t i = 0;
    for (; i < kSerialFieldSize && field[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    if (i == kSerialFieldSize)
        return false; // no terminating zero
    for (; i < kSerialFieldSize; ++i)
        if (field[i] != '\0')
            return false;
    return true;
}

bool TimesInOrder(const DataSetBlock& block, std::int64_t now)
{
    const std::int64_t started = block.Started;
    const std::int64_t consolidated = block.Consolidated;
    const std::int64_t latest = now + kFutureTolerance;
    if (started <= 0 || started > latest)
        return false;
    // A clock set back after the set began may consolidate it "before" it began; by more
    // than the same tolerance, the times were never written by the system.
    return consolidated == 0 || (consolidated >= started - kFutureTolerance && consolidated <= latest);
}

bool HeaderValuesFinite(const DataSetBlock& block)
{
    if (!std::isfinite(block.AT))
        return false;
    // By index: the packed doubles must be read by value, never bound to a reference.
    for (int i = 0; i < kAxisCount; ++i)
        if (!std::isfinite(block.AxisAT[i]))
            return false;
    return true;
}

} // namespace

bool IsSoundAxisRecord(const AxisRecord& r)
{
    const double values[] = {r.MRS_V, r.MRS_T, r.MRA_V, r.MRA_T, r.MTq_V, r.MTq_T, r.MTP,  r.MxT[0],
                             r.MxT[1], r.MxT[2], r.TE,  r.TEOT,  r.FE,    r.RFE,   r.SBD};
    for (const double value : values)
        if (!std::isfinite(value))
            return false;
    return r.MRS_T >= 0.0 && r.MRA_T >= 0.0 && r.MTq_T >= 0.0;
}

bool IsPlausibleBlock(const DataSetBlock& block, std::int64_t now)
{
    if (!IsSerialField(block.RobotSerial) || !IsSerialField(block.CabinetSerial) || !TimesInOrder(block, now) ||
        !HeaderValuesFinite(block))
        return false;
    if (block.System.CTms >= kMillisecondsPerSecond || block.System.MTms >= kMillisecondsPerSecond)
        return false;
    for (const AxisRecord& axis : block.Axes)
        if (!IsSoundAxisRecord(axis) || axis.MTms >= kMillisecondsPerSecond)
            return false;
    return true;
}
