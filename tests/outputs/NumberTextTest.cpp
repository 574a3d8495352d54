// The number texts of the XML files against printf in the C locale, the form the web front
// end has always read.

#include "outputs/NumberText.h"

#include "tests/support/PrintfFixed.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using testsupport::PrintfFixed;

// Includes the int64 minimum, whose magnitude has no int64 value, so the text cannot come from
// negating it first.
TEST(NumberText, IntegersAsPrintfWritesThem)
{
    const std::int64_t values[] = {0,
                                   1,
                                   -1,
                                   1136073600,
                                   std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t value : values) {
        // 32 bytes hold the longest case: the int64 minimum is a sign and 19 digits, 20 characters
        // plus the terminator.
        char expected[32];
        std::snprintf(expected, sizeof expected, "%" PRId64, value);
        EXPECT_EQ(IntegerText(value), expected);
    }
}

// Halfway cases are decided by the exact binary value, as printf decides them: 2.675 is
// stored just below its decimal text, 0.0005 just above it, 0.25 exactly.
TEST(NumberText, FixedPointRoundsAsPrintf)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    // Besides the halfway cases, the table covers these: -0.0004 and -1e-7 round to zero but keep
    // their sign. 1e22 is exactly representable, so all 23 of its digits are exact. 2147483648.5
    // lies just past the int32 maximum. The 123456789.123456789 case rounds at the sixth decimal.
    const Case cases[] = {
        {2.675, 2, "2.67"},
        {2.675, 3, "2.675"},
        {0.0005, 3, "0.001"},
        {-0.0004, 3, "-0.000"},
        {-0.0, 1, "-0.0"},
        {0.0, 6, "0.000000"},
        {0.25, 1, "0.2"},
        {0.35, 1, "0.3"},
        {0.05, 1, "0.1"},
        {1.5, 3, "1.500"},
        {-7.5, 3, "-7.500"},
        {1700.0, 3, "1700.000"},
        {123456789.123456789, 6, "123456789.123457"},
        {1e-7, 6, "0.000000"},
        {-1e-7, 6, "-0.000000"},
        {1e22, 3, "10000000000000000000000.000"},
        {2147483648.5, 1, "2147483648.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", decimals " << c.decimals);
        // Checking the table against printf first means a wrong expectation fails on this line and
        // is not blamed on FixedText.
        EXPECT_EQ(PrintfFixed(c.value, c.decimals), c.expected); // the table itself states printf's form
        EXPECT_EQ(FixedText(c.value, c.decimals), c.expected);
    }
}

TEST(NumberText, ExtremeDoublesAsPrintfWritesThem)
{
    // These have no literal expectations: infinities, NaNs of both signs, the smallest normal and
    // the subnormal minimum are compared with printf's own text.
    const double values[] = {DBL_MAX,
                             -DBL_MAX,
                             DBL_MIN,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    for (const double value : values) {
        for (const int decimals : {1, 3, 6}) {
            SCOPED_TRACE(testing::Message() << "value " << value << ", decimals " << decimals);
            EXPECT_EQ(FixedText(value, decimals), PrintfFixed(value, decimals));
        }
    }
    // Worked length for -DBL_MAX at 6 decimals: 1 sign, plus 309 integer digits (DBL_MAX is about
    // 1.8e308), plus 1 point, plus 6 decimals, gives 317 characters.
    EXPECT_EQ(FixedText(-DBL_MAX, 6).size(), 1 + 309 + 1 + 6);
}

} // namespace
