/*
 * Checks the text form of dates and times against fixed moments and the current clock, and the
 * conversion of hours, minutes and seconds to seconds.
 */
#include "mocapcore/DateTimeString.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace MoCapCore;

namespace {

// std::tm counts years from 1900 and months from 0, so month 2 is March.
std::tm At(int hour, int minute) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = 5;
    return t;
}

TEST(DateTimeString, UsesATwelveHourClock) {
    // Hour 0 is written as 12 AM, hour 12 stays 12 but turns PM, and 23 becomes 11 PM.
    EXPECT_EQ(DateTimeString(At(0, 30)), "2024-03-07 12.30.05 AM");
    EXPECT_EQ(DateTimeString(At(9, 1)), "2024-03-07 09.01.05 AM");
    EXPECT_EQ(DateTimeString(At(12, 30)), "2024-03-07 12.30.05 PM");
    EXPECT_EQ(DateTimeString(At(23, 59)), "2024-03-07 11.59.05 PM");
    EXPECT_EQ(DateString(At(23, 59)), "2024-03-07");
}

TEST(DateTimeString, NowHasTheSameShape) {
    const std::string now = DateTimeString();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char half[3] = {};
    ASSERT_EQ(
        std::sscanf(now.c_str(), "%4d-%2d-%2d %2d.%2d.%2d %2s", &y, &mo, &d, &h, &mi, &s, half), 7)
        << now;
    // Ten characters of date, eight of time, two of AM or PM and two spaces make 22.
    EXPECT_EQ(now.size(), 22u);
    EXPECT_TRUE(std::string(half) == "AM" || std::string(half) == "PM");
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 12);
    EXPECT_EQ(DateString().size(), 10u);
}

TEST(TimecodeToSeconds, AddsTheUnits) {
    EXPECT_DOUBLE_EQ(TimecodeToSeconds(1, 2, 3.5), 3723.5);
    EXPECT_DOUBLE_EQ(TimecodeToSeconds(0, 0, 0), 0.0);
}

}  // namespace
