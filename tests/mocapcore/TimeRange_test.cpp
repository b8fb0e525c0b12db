/*
 * Checks that a default TimeRange is empty, and how setting one end or extending by another range
 * changes it.
 */
#include "mocapcore/TimeRange.h"

#include <gtest/gtest.h>

using namespace MoCapCore;

namespace {

TEST(TimeRange, SettersFollowAnUnsetOtherEnd) {
    TimeRange r;
    EXPECT_TRUE(r.IsEmpty());
    r.SetStart(2.5);
    EXPECT_EQ(r, TimeRange(2.5, 2.5));
    r.SetEnd(7.0);
    EXPECT_EQ(r, TimeRange(2.5, 7.0));
    TimeRange s;
    s.SetEnd(3.0);
    EXPECT_EQ(s, TimeRange(3.0, 3.0));
}

TEST(TimeRange, ExtendGrowsOnlyOutward) {
    TimeRange r(1, 4);
    r.Extend(TimeRange(2, 9));
    EXPECT_EQ(r, TimeRange(1, 9));
    TimeRange s(1, 4);
    s.Extend(TimeRange(0.5, 3));
    EXPECT_EQ(s, TimeRange(0.5, 4));
    TimeRange t(1, 4);
    // An empty argument changes nothing, whereas an empty range being extended takes over the
    // other range whole.
    t.Extend(TimeRange());
    EXPECT_EQ(t, TimeRange(1, 4));
    TimeRange e;
    e.Extend(TimeRange(-2, 5));
    EXPECT_EQ(e, TimeRange(-2, 5));
}

}  // namespace
