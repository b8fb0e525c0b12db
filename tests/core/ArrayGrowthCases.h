/*
 * Lists resize scenarios as gtest parameters, each with a starting state, a request and the
 * capacity that must result.
 */
#pragma once

// The growth-rule cases that both array templates must follow.

#include <gtest/gtest.h>

#include <string>

struct GrowthCase {
    const char* name;
    int initialSize;
    // 0 selects the automatic step.
    int initialGrowBy;
    int shrinkTo;  // size before the resize; the capacity stays initialSize
    int newSize;
    int expectedCapacity;
};

inline auto ArrayGrowthCases() {
    // The new capacity is the larger of the request and the old capacity plus the step; the
    // automatic step is size / 8, held within 4 to 1024. In the last case 20 / 8 = 2 is raised to
    // 4, giving 100 + 4 = 104, where a step taken from the capacity would give 112.
    return ::testing::Values(GrowthCase{"AutoStepClampedUpTo4", 10, 0, 10, 11, 14},
                             GrowthCase{"AutoStepIsAnEighth", 100, 0, 100, 101, 112},
                             GrowthCase{"AutoStepClampedDownTo1024", 20000, 0, 20000, 20001, 21024},
                             GrowthCase{"AutoStepSmallerThanRequest", 10, 0, 10, 40, 40},
                             GrowthCase{"StoredStep", 10, 50, 10, 11, 60},
                             GrowthCase{"RequestBeyondStoredStep", 10, 50, 10, 100, 100},
                             GrowthCase{"AutoStepFollowsSizeNotCapacity", 100, 0, 20, 101, 104});
}

inline std::string GrowthCaseName(const ::testing::TestParamInfo<GrowthCase>& info) {
    return info.param.name;
}
