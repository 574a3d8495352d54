/*
 * Folds a polled record into stored totals, each field by its own rule. The helpers pass pairs by
 * value because every record is packed. MergeSoundAxis merges into a copy, so a failed check
 * leaves the stored record unchanged.
 */
#include "dataset/Merge.h"

#include "dataset/BlockChecks.h"

#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kMillisecondsPerSecond = 1000;

// The sum is taken as unsigned, so overflow is defined and wraps modulo 2^32: INT32_MAX plus 1
// gives INT32_MIN.
std::int32_t WrappingSum(std::int32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

// A negative b enters as its two's-complement bits, so the sum still comes out right: 5 plus -3
// adds 4294967293 and wraps to 2.
std::int32_t WrappingSum(std::int32_t a, std::int32_t b)
{
    return WrappingSum(a, static_cast<std::uint32_t>(b));
}

// A time counter with its milliseconds. The pair is handled by value: inside a packed
// record neither field may be bound to a reference.
struct TimeSum {
    std::int32_t Seconds;
    std::uint32_t Milliseconds;
};

// Seconds and milliseconds summed; whole seconds of the summed milliseconds move over.
TimeSum SumTime(TimeSum stored, TimeSum polled)
{
    // Example: stored 1 s 700 ms and polled 2 s 500 ms give 1200 ms. That makes 3 s plus 1 carried
    // second, so 4 s with 200 ms left over.
    const std::uint32_t milliseconds = stored.Milliseconds + polled.Milliseconds;
    std::int32_t seconds = WrappingSum(stored.Seconds, polled.Seconds);
    seconds = WrappingSum(seconds, milliseconds / kMillisecondsPerSecond);
    return TimeSum{seconds, milliseconds % kMillisecondsPerSecond};
}

// The gear and bearing values, GTYPE up to the end of RFE, are taken over byte for byte.
constexpr std::size_t kGearBearingBegin = offsetof(AxisRecord, GTYPE);
// RFE is the last field of the range, so the end is its offset plus one double. The assert holds
// the copy to the 40 bytes of GTYPE, TE, TEOT, BTYPE, FE and RFE.
constexpr std::size_t kGearBearingEnd = offsetof(AxisRecord, RFE) + sizeof(double);
static_assert(kGearBearingEnd - kGearBearingBegin == 40);

void CopyGearAndBearing(AxisRecord& stored, const AxisRecord& polled)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&stored) + kGearBearingBegin,
                reinterpret_cast<const unsigned char*>(&polled) + kGearBearingBegin,
                kGearBearingEnd - kGearBearingBegin);
}

} // namespace

MeanPair MergeMeanPair(MeanPair stored, MeanPair polled, bool magnitude)
{
    // Only the polled value is made absolute. Example with magnitude set: stored (2, 3) and polled
    // (-4, 1) give weight 4 and value (1*4 + 3*2)/4 = 2.5.
    const double polledValue = magnitude ? std::fabs(polled.Value) : polled.Value;
    const double weight = stored.Weight + polled.Weight;
    if (weight == 0.0)
        return MeanPair{0.0, weight};
    return MeanPair{(polled.Weight * polledValue + stored.Weight * stored.Value) / weight, weight};
}

void MergeSystem(SystemRecord& d, const SystemRecord& s)
{
    d.PWUDCOT = s.PWUDCOT;
    d.PWUOT = s.PWUOT;
    const TimeSum ct = SumTime({d.CT, d.CTms}, {s.CT, s.CTms});
    d.CT = ct.Seconds;
    d.CTms = ct.Milliseconds;
    const TimeSum mt = SumTime({d.MT, d.MTms}, {s.MT, s.MTms});
    d.MT = mt.Seconds;
    d.MTms = mt.Milliseconds;
    d.ES = WrappingSum(d.ES, s.ES);
    d.QS = WrappingSum(d.QS, s.QS);
    d.ERS = WrappingSum(d.ERS, s.ERS);
    d.ORS = WrappingSum(d.ORS, s.ORS);
    d.SCB = WrappingSum(d.SCB, s.SCB);
    d.TES2QS = WrappingSum(d.TES2QS, s.TES2QS);
    for (int i = 0; i < 20; ++i)
        d.MSG_R[i] = WrappingSum(d.MSG_R[i], s.MSG_R[i]);
}

void MergeAxis(AxisRecord& d, const AxisRecord& s)
{
    d.SRVOT = s.SRVOT;
    d.SRVCT = s.SRVCT;
    const TimeSum mt = SumTime({d.MT, d.MTms}, {s.MT, s.MTms});
    d.MT = mt.Seconds;
    d.MTms = mt.Milliseconds;

    MeanPair pair = MergeMeanPair({d.MRS_V, d.MRS_T}, {s.MRS_V, s.MRS_T}, false);
    d.MRS_V = pair.Value;
    d.MRS_T = pair.Weight;
    pair = MergeMeanPair({d.MRA_V, d.MRA_T}, {s.MRA_V, s.MRA_T}, false);
    d.MRA_V = pair.Value;
    d.MRA_T = pair.Weight;
    pair = MergeMeanPair({d.MTq_V, d.MTq_T}, {s.MTq_V, s.MTq_T}, true);
    d.MTq_V = pair.Value;
    d.MTq_T = pair.Weight;

    // The test is a strict less-than, so on equal magnitudes the stored value keeps its sign:
    // stored -5 and polled 5 leave -5.
    if (std::fabs(d.MTP) < std::fabs(s.MTP))
        d.MTP = s.MTP;
    for (int i = 0; i < 3; ++i)
        d.MxT[i] += s.MxT[i];
    CopyGearAndBearing(d, s);
    d.SBD += s.SBD;
    d.AR = WrappingSum(d.AR, s.AR);
    for (int i = 0; i < 20; ++i)
        d.MSG_A[i] = WrappingSum(d.MSG_A[i], s.MSG_A[i]);
}

bool MergeSoundAxis(AxisRecord& stored, const AxisRecord& polled)
{
    if (!IsSoundAxisRecord(polled))
        return false;
    AxisRecord merged = stored;
    MergeAxis(merged, polled);
    if (!IsSoundAxisRecord(merged))
        return false;
    stored = merged;
    return true;
}
