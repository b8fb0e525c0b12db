/*
 * Runs CTypeArray, a growable array of values, through the shared growth cases and checks that
 * elements exposed by a resize read zero, whether their storage is fresh or reused. Further tests
 * cover SetAtGrow, which fills gaps with zeroes and resizes through the virtual SetSize, so a
 * derived class can observe it.
 */
#include "core/CTypeArray.h"

#include "tests/core/ArrayGrowthCases.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CTypeArrayGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CTypeArrayGrowth, FollowsTheGrowthRuleKeepsValuesAndZeroesNewOnes) {
    const GrowthCase& c = GetParam();
    CTypeArray<int> array;
    array.SetSize(c.initialSize, c.initialGrowBy);
    ASSERT_EQ(array.GetCapacity(), c.initialSize);
    for (int i = 0; i < c.initialSize; ++i) {
        // Starting at 1 keeps every stored value distinct from the 0 expected in new elements.
        array[i] = i + 1;
    }

    array.SetSize(c.shrinkTo);
    ASSERT_EQ(array.GetCapacity(), c.initialSize);

    array.SetSize(c.newSize);

    EXPECT_EQ(array.GetSize(), c.newSize);
    EXPECT_EQ(array.GetCapacity(), c.expectedCapacity);
    for (int i = 0; i < c.shrinkTo; ++i) {
        ASSERT_EQ(array[i], i + 1);
    }
    for (int i = c.shrinkTo; i < c.newSize; ++i) {
        ASSERT_EQ(array[i], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CTypeArrayGrowth, ArrayGrowthCases(), GrowthCaseName);

TEST(CTypeArray, ShrinkKeepsStorageAndRegrowingZeroesReusedElements) {
    CTypeArray<float> array;
    array.SetSize(5);
    for (int i = 0; i < 5; ++i) {
        array[i] = 7.0f;
    }
    array.SetSize(1);
    EXPECT_EQ(array.GetSize(), 1);
    EXPECT_EQ(array.GetCapacity(), 5);

    // This stays within the capacity of 5, so elements 1 to 4 would show their old 7 again unless
    // the array clears them.
    array.SetSize(5);
    EXPECT_EQ(array.GetCapacity(), 5);
    EXPECT_EQ(array[0], 7.0f);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(array[i], 0.0f) << i;
    }
}

TEST(CTypeArray, SizeZeroFreesTheStorage) {
    CTypeArray<int> array;
    array.SetSize(8);
    array.SetSize(0);
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
}

struct Point {
    float x, y, z;
};

TEST(CTypeArray, SetAtGrowZeroesTheGapAndStoresTheValue) {
    CTypeArray<Point> array;
    array.SetAtGrow(3, Point{1.0f, 2.0f, 3.0f});
    ASSERT_EQ(array.GetSize(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array[i].x, 0.0f);
        EXPECT_EQ(array[i].y, 0.0f);
        EXPECT_EQ(array[i].z, 0.0f);
    }
    EXPECT_EQ(array[3].y, 2.0f);

    array.SetAtGrow(-1, Point{9.0f, 9.0f, 9.0f});  // ignored
    EXPECT_EQ(array.GetSize(), 4);
}

TEST(CTypeArray, SetAtGrowOfItsOwnElementSurvivesTheReallocation) {
    CTypeArray<int> array;
    array.SetSize(2);
    array[0] = 41;
    // The argument names an element in storage that is replaced when the array grows from 2 to
    // 1001 elements, so its value must be read before the old block goes.
    array.SetAtGrow(1000, array[0]);
    EXPECT_EQ(array[1000], 41);
}

// A derived array sees every resize, SetAtGrow's included.
class CountingArray : public CTypeArray<int> {
public:
    // Default arguments of virtual functions come from the static type of the call, so -1 is
    // repeated here for calls made on CountingArray itself.
    void SetSize(int n, int growBy = -1) override {
        ++resizes;
        CTypeArray<int>::SetSize(n, growBy);
    }
    int resizes = 0;
};

TEST(CTypeArray, SetAtGrowResizesThroughTheVirtualSetSize) {
    CountingArray array;
    // A single resize from 0 to 5 elements covers the whole gap, not one per slot.
    array.SetAtGrow(4, 5);
    EXPECT_EQ(array.resizes, 1);
    array.SetAtGrow(2, 6);  // inside: no resize
    EXPECT_EQ(array.resizes, 1);
    EXPECT_EQ(array.GetSize(), 5);
}

}  // namespace
