/*
 * Table-driven checks of how a freshly polled record is folded into the stored one. MergeMeanPair
 * forms a time-weighted mean. MergeSystem and MergeAxis copy some counters, add others and carry
 * milliseconds into seconds. MergeSoundAxis refuses a reply whose merge would leave a value that
 * is not finite. Each case fills zeroed stored and polled records, merges polled into stored in
 * place, and checks only the named fields of the stored result. Integer sums are expected to wrap
 * as two's complement, and axis merging is also run on records at their misaligned places inside a
 * DataSetBlock.
 */
#include "dataset/Merge.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Each expected pair follows (stored.Value*stored.Weight + v*polled.Weight) / (sum of weights),
// where v is the polled value, or its absolute value when magnitude is set. For example, "weights
// by time" gives (1*3 + 5*1) / (3+1) = 2 with weight 4, and the magnitude case gives (4*1 + 2*1) /
// 2 = 3.
TEST(MergeMeanPairTest, Cases)
{
    struct Case {
        const char* name;
        MeanPair stored;
        MeanPair polled;
        bool magnitude;
        MeanPair expected;
    };
    // A weight sum of exactly 0 yields {0, 0} whatever the values, so there is no division by
    // zero. A stored weight of 0 simply lets the polled pair take over, as the first-poll case
    // shows.
    const Case cases[] = {
        {"plain mean", {4.0, 1.0}, {-2.0, 1.0}, false, {1.0, 2.0}},
        {"magnitude of the polled value", {4.0, 1.0}, {-2.0, 1.0}, true, {3.0, 2.0}},
        {"stored value enters with its sign", {-4.0, 1.0}, {2.0, 1.0}, true, {-1.0, 2.0}},
        {"weights by time", {1.0, 3.0}, {5.0, 1.0}, false, {2.0, 4.0}},
        {"first poll into an empty pair", {0.0, 0.0}, {2.5, 10.0}, false, {2.5, 10.0}},
        {"weights summing to exactly 0", {7.0, 1.5}, {3.0, -1.5}, false, {0.0, 0.0}},
        {"both weights 0", {7.0, 0.0}, {3.0, 0.0}, true, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeanPair result = MergeMeanPair(c.stored, c.polled, c.magnitude);
        EXPECT_DOUBLE_EQ(result.Value, c.expected.Value);
        EXPECT_DOUBLE_EQ(result.Weight, c.expected.Weight);
    }
}

// A case pairs an arrange step, which writes into both records before the merge, with a check that
// sees only the merged stored record.
struct SystemCase {
    const char* name;
    std::function<void(SystemRecord& stored, SystemRecord& polled)> arrange;
    std::function<void(const SystemRecord& merged)> check;
};

TEST(MergeSystemTest, Cases)
{
    // PWUDCOT and PWUOT are overwritten by the polled value rather than added to, so 100 and 200
    // give way to 5 and 7.
    const SystemCase cases[] = {
        {"absolute counters are copied",
         [](SystemRecord& d, SystemRecord& s) { d.PWUDCOT = 100; d.PWUOT = 200; s.PWUDCOT = 5; s.PWUOT = 7; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.PWUDCOT), 5); EXPECT_EQ(ByValue(r.PWUOT), 7); }},
        {"milliseconds carry into seconds",
         [](SystemRecord& d, SystemRecord& s) { d.CT = 10; d.CTms = 600; s.CT = 5; s.CTms = 700;
                                                // For both CT and MT, 600 + 700 = 1300 ms carries
                                                // one second: 10 + 5 + 1 = 16 s, and 300 ms stay.
                                                d.MT = 10; d.MTms = 600; s.MT = 5; s.MTms = 700; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.CT), 16); EXPECT_EQ(ByValue(r.CTms), 300u);
                                     // In the next cases, 999 + 2001 = 3000 ms carries 3 s and
                                     // leaves 0 ms, so CT becomes 1 + 0 + 3 = 4. In the case
                                     // after, 999 + 0xFFFFFFFF wraps in 32 bits to 998, which is
                                     // below 1000, so nothing carries.
                                     EXPECT_EQ(ByValue(r.MT), 16); EXPECT_EQ(ByValue(r.MTms), 300u); }},
        {"several seconds of polled milliseconds",
         [](SystemRecord& d, SystemRecord& s) { d.CT = 1; d.CTms = 999; s.CTms = 2001; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.CT), 4); EXPECT_EQ(ByValue(r.CTms), 0u); }},
        {"milliseconds sum in unsigned 32 bits",
         [](SystemRecord& d, SystemRecord& s) { d.CTms = 999; s.CTms = 0xFFFFFFFFu; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.CT), 0); EXPECT_EQ(ByValue(r.CTms), 998u); }},
        {"seconds wrap as two's complement",
         [](SystemRecord& d, SystemRecord& s) { d.CT = INT_MAX; s.CT = 0; s.CTms = 1000;
                                                // CT gets INT_MAX + 0 + 1 carried second, which
                                                // wraps to INT_MIN. ES gets INT_MAX + 1 = INT_MIN,
                                                // and QS gets INT_MIN + (-1) = INT_MAX.
                                                d.ES = INT_MAX; s.ES = 1; d.QS = INT_MIN; s.QS = -1; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.CT), INT_MIN); EXPECT_EQ(ByValue(r.ES), INT_MIN);
                                     EXPECT_EQ(ByValue(r.QS), INT_MAX); }},
        {"event counters are summed",
         [](SystemRecord& d, SystemRecord& s) { d.ES = 1; d.QS = 2; d.ERS = 3; d.ORS = 4; d.SCB = 5; d.TES2QS = 6;
                                                // A negative polled count is added like any other:
                                                // TES2QS becomes 6 + (-6) = 0.
                                                s.ES = 10; s.QS = 20; s.ERS = 30; s.ORS = 40; s.SCB = 50;
                                                s.TES2QS = -6; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.ES), 11); EXPECT_EQ(ByValue(r.QS), 22);
                                     EXPECT_EQ(ByValue(r.ERS), 33); EXPECT_EQ(ByValue(r.ORS), 44);
                                     EXPECT_EQ(ByValue(r.SCB), 55); EXPECT_EQ(ByValue(r.TES2QS), 0); }},
        {"message counters are summed element by element",
         [](SystemRecord& d, SystemRecord& s) {
             // Each of the 20 MSG_R slots must become i + 100*i = 101*i; the streamed index names
             // the slot that fails.
             for (int i = 0; i < 20; ++i) { d.MSG_R[i] = i; s.MSG_R[i] = 100 * i; } },
         [](const SystemRecord& r) { for (int i = 0; i < 20; ++i) EXPECT_EQ(ByValue(r.MSG_R[i]), 101 * i) << i; }},
        {"identity and reserved bytes stay",
         [](SystemRecord& d, SystemRecord& s) { d.RobotSerialNumber = 1; s.RobotSerialNumber = 2;
                                                // Serial number, adapter MAC, Iob3Id and reserved
                                                // bytes keep the stored values 1, 3, 5 and 7; the
                                                // polled 2, 4, 6 and 8 must not appear.
                                                d.AdapterMac[5] = 3; s.AdapterMac[5] = 4; d.Iob3Id[1] = 5;
                                                s.Iob3Id[1] = 6; d.Reserved[245] = 7; s.Reserved[245] = 8; },
         [](const SystemRecord& r) { EXPECT_EQ(ByValue(r.RobotSerialNumber), 1);
                                     EXPECT_EQ(ByValue(r.AdapterMac[5]), 3); EXPECT_EQ(ByValue(r.Iob3Id[1]), 5u);
                                     EXPECT_EQ(ByValue(r.Reserved[245]), 7); }},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records start zero-initialized, so any field a case leaves alone is 0 on both sides
        // and stays out of its check.
        SystemRecord stored{};
        SystemRecord polled{};
        c.arrange(stored, polled);
        // MergeSystem writes into its first argument, which is why the check reads stored and not
        // polled.
        MergeSystem(stored, polled);
        c.check(stored);
    }
}

struct AxisCase {
    const char* name;
    std::function<void(AxisRecord& stored, AxisRecord& polled)> arrange;
    std::function<void(const AxisRecord& merged)> check;
};

TEST(MergeAxisTest, Cases)
{
    // MTP keeps whichever of the stored and polled peaks has the larger absolute value, together
    // with its sign, and a tie keeps the stored one. So |-7.5| > 5 replaces, |-5| = |5| keeps, and
    // |5.5| < |-6| keeps.
    const AxisCase cases[] = {
        {"absolute counters are copied",
         [](AxisRecord& d, AxisRecord& s) { d.SRVOT = 9; d.SRVCT = 9; s.SRVOT = 11; s.SRVCT = 12; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.SRVOT), 11); EXPECT_EQ(ByValue(r.SRVCT), 12); }},
        {"milliseconds carry into seconds",
         [](AxisRecord& d, AxisRecord& s) { d.MT = 10; d.MTms = 600; s.MT = 5; s.MTms = 700; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MT), 16); EXPECT_EQ(ByValue(r.MTms), 300u); }},
        {"mean pairs, torque by magnitude",
         [](AxisRecord& d, AxisRecord& s) { d.MRS_V = d.MRA_V = d.MTq_V = 4.0; d.MRS_T = d.MRA_T = d.MTq_T = 1.0;
                                            // Every mean pair is 4 at weight 1 against -2 at
                                            // weight 1. MRS and MRA give (4 - 2) / 2 = 1, while
                                            // MTq takes the polled magnitude, (4 + 2) / 2 = 3; all
                                            // weights become 2.
                                            s.MRS_V = s.MRA_V = s.MTq_V = -2.0; s.MRS_T = s.MRA_T = s.MTq_T = 1.0; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MRS_V), 1.0); EXPECT_EQ(ByValue(r.MRS_T), 2.0);
                                   EXPECT_EQ(ByValue(r.MRA_V), 1.0); EXPECT_EQ(ByValue(r.MRA_T), 2.0);
                                   EXPECT_EQ(ByValue(r.MTq_V), 3.0); EXPECT_EQ(ByValue(r.MTq_T), 2.0); }},
        {"weights summing to 0 clear the mean",
         [](AxisRecord& d, AxisRecord& s) { d.MTq_V = 8.0; d.MTq_T = 2.0; s.MTq_V = 1.0; s.MTq_T = -2.0; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MTq_V), 0.0); EXPECT_EQ(ByValue(r.MTq_T), 0.0); }},
        {"larger polled peak wins with its sign",
         [](AxisRecord& d, AxisRecord& s) { d.MTP = 5.0; s.MTP = -7.5; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MTP), -7.5); }},
        {"equal magnitudes keep the stored peak",
         [](AxisRecord& d, AxisRecord& s) { d.MTP = 5.0; s.MTP = -5.0; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MTP), 5.0); }},
        {"smaller polled peak is dropped",
         [](AxisRecord& d, AxisRecord& s) { d.MTP = -6.0; s.MTP = 5.5; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MTP), -6.0); }},
        {"accumulated values and counters are summed",
         [](AxisRecord& d, AxisRecord& s) { d.MxT[0] = 1.0; d.MxT[1] = 2.0; d.MxT[2] = 3.0; d.SBD = 0.25; d.AR = 4;
                                            // Sums go element by element: MxT[2] is 3 + (-3) = 0,
                                            // SBD is 0.25 + 0.25 = 0.5, AR is 4 + 5 = 9, and
                                            // MSG_A[i] is i + 2i = 3i.
                                            s.MxT[0] = 10.0; s.MxT[1] = 20.5; s.MxT[2] = -3.0; s.SBD = 0.25;
                                            s.AR = 5;
                                            for (int i = 0; i < 20; ++i) { d.MSG_A[i] = i; s.MSG_A[i] = 2 * i; } },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.MxT[0]), 11.0); EXPECT_EQ(ByValue(r.MxT[1]), 22.5);
                                   EXPECT_EQ(ByValue(r.MxT[2]), 0.0);
                                   EXPECT_EQ(ByValue(r.SBD), 0.5); EXPECT_EQ(ByValue(r.AR), 9);
                                   for (int i = 0; i < 20; ++i) EXPECT_EQ(ByValue(r.MSG_A[i]), 3 * i) << i; }},
        {"counters wrap as two's complement",
         [](AxisRecord& d, AxisRecord& s) { d.AR = INT_MAX; s.AR = 2; d.MSG_A[19] = INT_MIN; s.MSG_A[19] = -1;
                                            // AR INT_MAX + 2 wraps to INT_MIN + 1, and MSG_A[19]
                                            // INT_MIN + (-1) wraps to INT_MAX. MT INT_MAX + 1
                                            // wraps to INT_MIN, with no milliseconds to carry.
                                            d.MT = INT_MAX; s.MT = 1; },
         [](const AxisRecord& r) { EXPECT_EQ(ByValue(r.AR), INT_MIN + 1); EXPECT_EQ(ByValue(r.MSG_A[19]), INT_MAX);
                                   EXPECT_EQ(ByValue(r.MT), INT_MIN); }},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        AxisRecord stored{};
        AxisRecord polled{};
        c.arrange(stored, polled);
        MergeAxis(stored, polled);
        c.check(stored);
    }
}

// The gear and bearing block is taken over as bytes, whatever it holds (a NaN payload too).
TEST(MergeAxisTest, GearAndBearingBlockIsCopiedByteForByte)
{
    // The stored gear and bearing fields hold values the merge must replace, so a copy can be told
    // apart from a keep or a sum.
    AxisRecord stored{};
    stored.GTYPE = 10;
    stored.TE = 1.0;
    stored.BTYPE = 10;
    stored.FE = 2.0;
    AxisRecord polled{};
    unsigned char* raw = reinterpret_cast<unsigned char*>(&polled);
    // The pattern covers 40 bytes from offset 96 of the record, up to where RecordsTest reads SBD
    // at 136, and so spans TE, TEOT, BTYPE and RFE.
    for (std::size_t i = 96; i < 136; ++i)
        raw[i] = static_cast<unsigned char>(0xF0 + i % 16); // doubles with NaN bit patterns
    // GTYPE and BTYPE are set after the fill, so their bytes in polled, which raw points into,
    // hold 11 and still match in the memcmp.
    polled.GTYPE = 11;
    polled.BTYPE = 11;

    MergeAxis(stored, polled);

    // The comparison is made on bytes because a NaN never equals itself, so comparing the doubles
    // by value would fail even on an exact copy.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&stored) + 96, raw + 96, 40), 0);
    EXPECT_EQ(ByValue(stored.GTYPE), 11);
    EXPECT_EQ(ByValue(stored.BTYPE), 11);
}

// Merging works on records where they live in the block: at offsets 2 off a 4-byte boundary.
TEST(MergeAxisTest, MergesRecordsInsideBlock)
{
    // Axes[0] lies at block offset 586, which is 2 mod 4, and each later record is 228 bytes
    // further on, so every record merged here is misaligned.
    DataSetBlock block{};
    DataSetBlock polled{};
    for (int n = 0; n < kAxisCount; ++n) {
        // Each axis gets the torque case 4 at weight 1 against -2 at weight 1, so the result is 3
        // at weight 2. Its index in MSG_A[3] must come out as n + 10, and the polled TE of 40 must
        // be copied.
        block.Axes[n].MTq_V = 4.0;
        block.Axes[n].MTq_T = 1.0;
        block.Axes[n].MSG_A[3] = n;
        polled.Axes[n].MTq_V = -2.0;
        polled.Axes[n].MTq_T = 1.0;
        polled.Axes[n].MSG_A[3] = 10;
        polled.Axes[n].TE = 40.0;
    }
    for (int n = 0; n < kAxisCount; ++n)
        MergeAxis(block.Axes[n], polled.Axes[n]);
    for (int n = 0; n < kAxisCount; ++n) {
        EXPECT_EQ(ByValue(block.Axes[n].MTq_V), 3.0);
        EXPECT_EQ(ByValue(block.Axes[n].MTq_T), 2.0);
        EXPECT_EQ(ByValue(block.Axes[n].MSG_A[3]), n + 10);
        EXPECT_EQ(ByValue(block.Axes[n].TE), 40.0);
    }
}

} // namespace

namespace {

// A reply that is not sound, or whose merge would leave a value that is not finite, leaves
// the stored record as it was; a sound one merges as MergeAxis would.
TEST(MergeSoundAxisTest, RefusesWhatWouldPoisonTheTotals)
{
    using Spoil = void (*)(AxisRecord& stored, AxisRecord& polled);
    // merged says whether MergeSoundAxis must accept the case. Zero weights are accepted, since a
    // zero weight sum gives a 0 mean as in MergeMeanPair's cases. The largest double added to
    // itself overflows to infinity, so that case is refused.
    const struct {
        const char* name;
        Spoil spoil;
        bool merged;
    } cases[] = {
        {"sound", [](AxisRecord&, AxisRecord&) {}, true},
        {"mean not a number", [](AxisRecord&, AxisRecord& p) { p.MRA_V = std::nan(""); }, false},
        {"infinite peak", [](AxisRecord&, AxisRecord& p) { p.MTP = -HUGE_VAL; }, false},
        {"infinite gear value", [](AxisRecord&, AxisRecord& p) { p.TEOT = HUGE_VAL; }, false},
        {"negative weight", [](AxisRecord&, AxisRecord& p) { p.MTq_T = -0.5; }, false},
        {"zero weights", [](AxisRecord& s, AxisRecord& p) { s.MRS_T = p.MRS_T = 0.0; }, true},
        {"sum running past the largest double",
         [](AxisRecord& s, AxisRecord& p) { s.SBD = p.SBD = std::numeric_limits<double>::max(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The baseline pair merges soundly: MRS 2 and 4 at weight 1 each, SBD 5 plus 0, and a
        // polled AR of 3. Each case spoils at most one field of it.
        AxisRecord stored{};
        stored.MRS_V = 2.0;
        stored.MRS_T = 1.0;
        stored.SBD = 5.0;
        AxisRecord polled{};
        polled.MRS_V = 4.0;
        polled.MRS_T = 1.0;
        polled.AR = 3;
        c.spoil(stored, polled);
        // expected is what MergeAxis makes of the same inputs, and is used when the case must
        // merge. before is used to show that a refused reply left every byte of stored as it was.
        AxisRecord expected = stored;
        if (c.merged)
            MergeAxis(expected, polled);
        const AxisRecord before = stored;
        EXPECT_EQ(MergeSoundAxis(stored, polled), c.merged);
        EXPECT_EQ(std::memcmp(&stored, c.merged ? &expected : &before, sizeof stored), 0);
    }
}

} // namespace
