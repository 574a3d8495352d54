/*
 * Builds the test-pattern values for one record from a seed, a generator index and an argument.
 * Counters and millisecond parts step with the index, so consecutive records differ predictably. A
 * Mixer seeded with the same triple fills the other fields. Because the fields draw from one
 * stream in order, reordering or adding a draw changes every value after it.
 */
#include "tools/simulator/RecordGenerator.h"

#include "tools/simulator/Mixer.h"

namespace simulator {
namespace {

// Indexed by turn % 5 and (turn / 5) % 4, so every gear code recurs within 5 turns and every
// bearing code within 20.
constexpr std::int32_t kGearCodes[] = {10, 11, 12, 0, 13};
constexpr std::int32_t kBearingCodes[] = {10, 11, 0, 12};

} // namespace

SystemValues GenerateSystemValues(std::uint64_t seed, std::uint64_t index, const Identity& identity)
{
    Mixer mix(seed, index, 0);
    SystemValues v;
    // Index 3 gives 100003 here and 200006 for PWUOT.
    v.PWUDCOT = 100000 + static_cast<std::int32_t>(index);
    v.PWUOT = 200000 + 2 * static_cast<std::int32_t>(index);
    v.CT = 5 + mix.Below(60);
    // Index 0 gives 500, index 1 gives 837, and index 2 gives 1174 % 1000 = 174, so summing these
    // across records often carries past 999 ms.
    v.CTms = static_cast<std::uint32_t>((index * 337 + 500) % 1000); // sums cross 999 often
    v.MT = 3 + mix.Below(60);
    v.MTms = static_cast<std::uint32_t>((index * 611 + 901) % 1000);
    v.ES = mix.Below(5);
    v.QS = mix.Below(5);
    v.ERS = mix.Below(3);
    v.ORS = mix.Below(3);
    v.SCB = mix.Below(4);
    v.TES2QS = mix.Below(2);
    for (auto& counter : v.MSG_R)
        counter = mix.Below(7);
    v.identity = identity;
    // Each byte is index + i truncated to 8 bits, so the bytes wrap past 255.
    for (std::size_t i = 0; i < v.reserved.size(); ++i)
        v.reserved[i] = static_cast<std::uint8_t>(index + i);
    // Only the index's low byte is added: index 300 (0x12C) gives 0xA52C.
    v.trailer = static_cast<std::uint16_t>(0xA500 + (index & 0xFF));
    return v;
}

AxisValues GenerateAxisValues(std::uint64_t seed, std::uint64_t index, int axisNumber)
{
    Mixer mix(seed, index, axisNumber);
    // Adding the axis number shifts each axis to a different phase of the sign, weight and code
    // cycles at the same index.
    const std::uint64_t turn = index + static_cast<std::uint64_t>(axisNumber);
    AxisValues v;
    v.SRVOT = 300000 + static_cast<std::int32_t>(index) * 10 + axisNumber;
    v.SRVCT = 400000 + static_cast<std::int32_t>(index) * 10 + axisNumber;
    v.MT = 2 + mix.Below(50);
    v.MTms = static_cast<std::uint32_t>((index * 457 + 100 * static_cast<std::uint64_t>(axisNumber) + 777) % 1000);
    // For example, index 2 on axis 1 gives turn 3, which zeroes both weights. In that case the
    // ternaries skip their Quarters draws, so every later field takes different stream values than
    // it would otherwise.
    const bool zeroWeights = turn % 7 == 3;
    v.MRS_V = 10.0 + mix.Quarters(100);
    v.MRS_T = zeroWeights ? 0.0 : 1.0 + mix.Quarters(20);
    v.MRA_V = mix.Quarters(50);
    v.MRA_T = zeroWeights ? 0.0 : 0.5 + mix.Quarters(10);
    // Negative on even turns; the magnitude is at least 0.25, so the mean is never zero.
    v.MTq_V = (turn % 2 == 0 ? -1.0 : 1.0) * (0.25 + mix.Quarters(80));
    v.MTq_T = 1.0 + mix.Quarters(15);
    // Negative when turn % 3 == 1; the magnitude is at least 1 plus index % 11.
    v.MTP = (turn % 3 == 1 ? -1.0 : 1.0) * (1.0 + mix.Quarters(40) + static_cast<double>(index % 11));
    for (auto& value : v.MxT)
        value = mix.Quarters(30);
    v.GTYPE = kGearCodes[turn % 5];
    v.TE = mix.Quarters(1000);
    v.TEOT = mix.Quarters(1000);
    v.BTYPE = kBearingCodes[(turn / 5) % 4];
    v.FE = mix.Quarters(1000);
    v.RFE = mix.Quarters(1000);
    v.SBD = mix.Quarters(25);
    v.AR = mix.Below(9);
    for (auto& counter : v.MSG_A)
        counter = mix.Below(4);
    return v;
}

std::vector<std::uint8_t> GenerateRecordBytes(std::uint64_t seed, std::uint64_t index, int argument,
                                              const Identity& identity)
{
    // Any nonzero argument is passed on as the axis number of an axis record.
    if (argument == 0)
        return EncodeSystemReply(GenerateSystemValues(seed, index, identity));
    return EncodeAxisRecord(GenerateAxisValues(seed, index, argument));
}

} // namespace simulator
