/*
 * Runs TruncTo over one table of doubles for 16, 32 and 64-bit targets. In C++ a conversion whose
 * truncated value does not fit the target is undefined, so NaN and the out-of-range values have to
 * be settled before a cast.
 */
#include "camera/NumericConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using CameraLibrary::TruncTo;

// Truncation toward zero inside the range, the range's ends beyond it (at and
// past each end, infinities too) and 0 for NaN, for each width.
TEST(NumericConversions, TruncToTruncatesInsideAndClampsOutsideTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // As a double this maximum rounds up to 2^63, one past the range, so a test for "greater than"
    // it would let 2^63 through to the cast.
    constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    // The widths are judged separately: 40000.0 clamps to 32767 in 16 bits and stays 40000 in the
    // wider two. 32767.5 lies above the 16-bit maximum, yet truncating and clamping must agree on
    // it.
    const struct {
        double value;
        std::int16_t as16;
        std::int32_t as32;
        std::int64_t as64;
    } rows[] = {
        {nan, 0, 0, 0},
        {-nan, 0, 0, 0},
        {inf, 32767, 2147483647, max64},
        {-inf, -32768, -2147483647 - 1, min64},
        {0.0, 0, 0, 0},
        {-0.9, 0, 0, 0},
        {3.99, 3, 3, 3},
        {-3.99, -3, -3, -3},
        {32766.9, 32766, 32766, 32766},
        {32767.0, 32767, 32767, 32767},
        {32767.5, 32767, 32767, 32767},
        {-32768.0, -32768, -32768, -32768},
        {-32768.9, -32768, -32768, -32768},
        {40000.0, 32767, 40000, 40000},
        {2147483646.7, 32767, 2147483646, 2147483646},
        {2147483647.0, 32767, 2147483647, 2147483647},
        {2147483647.9, 32767, 2147483647, 2147483647},
        {-2147483647.5, -32768, -2147483647, -2147483647},
        {-2147483648.5, -32768, -2147483647 - 1, -2147483648LL},
        {4.5e18, 32767, 2147483647, 4500000000000000000LL},
        {9223372036854775807.0, 32767, 2147483647, max64},  // 2^63
        {-9223372036854775808.0, -32768, -2147483647 - 1, min64},
        {1e300, 32767, 2147483647, max64},
        {-1e300, -32768, -2147483647 - 1, min64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(TruncTo<std::int16_t>(row.value), row.as16);
        EXPECT_EQ(TruncTo<std::int32_t>(row.value), row.as32);
        EXPECT_EQ(TruncTo<std::int64_t>(row.value), row.as64);
    }
}

}  // namespace
