/*
 * Checks the creator's static template tables against each other, against the bones a CSkeleton
 * builds, and against fixed expected numbers. One parameterised test takes a whole template at a
 * time and compares its segment counts, its per-bone marker numbers and its attach order, so a
 * change to one table that isn't carried into the others fails here. Further tests pin which codes
 * have a template and which marker IDs AssignTemplateMarkerIDs writes into a marker set. The tests
 * share no state; each builds its own skeleton or set.
 */
#include "skeleton/creator/TemplateTables.h"

#include "skeleton/CSkeleton.h"
#include "tests/skeleton/MarkerSets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::Ids;

bool IsHand(const SkeletonTemplate& t) { return t.code == 16 || t.code == -16; }

// The numbers a template hands out, over all of its sets.
std::vector<int> AllNumbers(const SkeletonTemplate& t) {
    // Joins the lists of bones 1 to 21 and keeps duplicates, because the caller finds a number
    // used twice by comparing this vector's size with that of a set made from it.
    std::vector<int> numbers;
    for (int bone = 1; bone <= 21; ++bone) {
        for (int n : TemplateMarkerNumbers(t.code, bone)) numbers.push_back(n);
    }
    return numbers;
}

// The numbers a template uses: 1 up to its count, except that the baseline
// templates leave the hip range of the other placement free (1 to 4 under the
// variant placement, 5 to 8 under the plain one; 38 numbers on without a gap).
std::set<int> ExpectedNumbers(const SkeletonTemplate& t) {
    std::set<int> expected;
    // The hand codes also lie below 49, so they have to be excluded by name; they number without a
    // gap.
    const bool baseline = std::abs(t.code) <= 49 && !IsHand(t);
    const bool gap = baseline && t.code != 38;
    // Going four further makes up for the four numbers skipped below: with a markerCount of 37 the
    // plain placement runs to 41 without 5 to 8, which is again 37 numbers.
    for (int n = 1; n <= t.markerCount + (gap ? 4 : 0); ++n) {
        if (gap && t.variant && n <= 4) continue;
        if (gap && !t.variant && n >= 5 && n <= 8) continue;
        expected.insert(n);
    }
    return expected;
}

class EveryTemplate : public ::testing::TestWithParam<SkeletonTemplate> {};

TEST_P(EveryTemplate, TablesAgreeWithEachOtherAndWithTheSkeletonsBones) {
    const SkeletonTemplate& t = GetParam();
    EXPECT_EQ(t.variant, CSkeleton::UsesVariantLayout(t.code));

    int total = 0;
    for (int segment = 0; segment < kSegmentCount; ++segment) total += SegmentCount(t, segment);
    EXPECT_EQ(t.markerCount, total);
    if (!IsHand(t)) { EXPECT_EQ(t.headCount, SegmentCount(t, kSegHead)); }

    const std::vector<int> numbers = AllNumbers(t);
    const std::set<int> unique(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.size(), unique.size()) << "a number occurs twice";
    EXPECT_EQ(ExpectedNumbers(t), unique);

    CSkeleton skeleton(1);
    skeleton.CreateBones(t.code, 1.8f);
    if (!IsHand(t)) {
        for (int segment = 0; segment < kSegmentCount; ++segment) {
            if (!HasSegment(t, segment)) continue;
            EXPECT_NE(nullptr, skeleton.bones.FindBoneExact(SegmentBone(segment)))
                << "no bone for segment " << segment;
        }
        for (int left : {kSegLShoulder, kSegLUArm, kSegLFArm, kSegLHand, kSegLThigh, kSegLShin,
                         kSegLFoot, kSegLToe}) {
            // The right-hand partner is reached as left + 1, so each left segment constant in this
            // list must be directly followed by its right one.
            EXPECT_EQ(SegmentCount(t, left), SegmentCount(t, left + 1)) << "segment " << left;
        }
    }

    // The attach order of a built template gives every identified marker to
    // an existing bone once as a primary marker; secondaries follow primaries.
    const auto order = AttachOrder(t.code);
    // A template without an identify function ends here and passes on the table checks above
    // alone.
    if (t.identify == nullptr) return;
    ASSERT_FALSE(order.empty());
    std::set<std::pair<int, int>> primaries;
    for (const AttachRow& row : order) {
        EXPECT_NE(nullptr, skeleton.bones.FindBoneExact(row.bone)) << "bone " << row.bone;
        // A negative count means the rest of the segment: with five markers and first = 2, the row
        // covers indices 2, 3 and 4.
        const int count = row.count < 0 ? SegmentCount(t, row.segment) - row.first : row.count;
        for (int i = row.first; i < row.first + count; ++i) {
            const std::pair<int, int> marker(row.segment, i);
            // Only earlier rows have filled the set by now, so this lookup tests the order of the
            // rows as well as their content.
            if (row.secondary) {
                EXPECT_TRUE(primaries.count(marker)) << "secondary before its primary";
            } else {
                EXPECT_TRUE(primaries.insert(marker).second) << "primary twice";
            }
        }
    }
    const int bodyless = IsHand(t) ? 3 : 0;  // lone marker and knuckles stay unattached
    EXPECT_EQ(t.markerCount - bodyless, static_cast<int>(primaries.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, EveryTemplate, ::testing::ValuesIn(Templates()),
                         [](const ::testing::TestParamInfo<SkeletonTemplate>& info) {
                             const int code = info.param.code;
                             // GoogleTest allows no minus sign in a test name, so -57 becomes
                             // Minus57.
                             return code < 0 ? "Minus" + std::to_string(-code)
                                             : "Code" + std::to_string(code);
                         });

TEST(TemplateTable, CodesOutsideTheTableHaveNoTemplate) {
    // The sign is part of the code: 38 has a template while -38 has none.
    for (int code : {0, 37, 41, 48, 49, 53, 57, 58, -38, -59, 34 * 2}) {
        EXPECT_EQ(nullptr, FindTemplate(code)) << code;
    }
    EXPECT_EQ(19u, Templates().size());
    // The chooser offers the first group's and the legacy and alternate codes.
    int offered = 0;
    for (const SkeletonTemplate& t : Templates()) offered += t.chooserItem != nullptr ? 1 : 0;
    EXPECT_EQ(13, offered);
    EXPECT_STREQ("Alternate Markerset JV & Fingers (57)", FindTemplate(-57)->chooserItem);
}

// ---- Numbering ----

struct NumberingCase {
    const char* name;
    int code;
    int skeletonId;
    int bone;
    int markers;
    // Must hold at least as many entries as markers says, since the test indexes it once per
    // marker.
    std::vector<int> expectedIds;  // low 16 bits; 0 = the marker kept its id
};

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(Numbering, WritesTheRowsNumbersInSetOrder) {
    const NumberingCase& c = GetParam();
    CMarkerSet set;
    // Starting IDs from 1000 lie above every template number and below any ID carrying a nonzero
    // skeleton ID, so an untouched marker stands out.
    for (int i = 0; i < c.markers; ++i) set.Add(new CMarker(1000 + i, 0, 0, CVector3()));
    AssignTemplateMarkerIDs(c.code, c.skeletonId, c.bone, set);
    std::vector<int> expected;
    for (int i = 0; i < c.markers; ++i) {
        const int n = c.expectedIds[i];
        // Skeleton 3 with number 2 gives 3 << 16 | 2 = 196610. Skeleton 65539 is masked to 3 first
        // and so yields the same upper half.
        expected.push_back(n == 0 ? 1000 + i : ((c.skeletonId & 0xFFFF) << 16 | n));
    }
    EXPECT_EQ(expected, Ids(set));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Numbering,
    ::testing::Values(
        NumberingCase{"PlainHip", 36, 3, 1, 4, {2, 3, 1, 4}},
        NumberingCase{"FifthHipMarkerKeepsItsId", 36, 3, 1, 5, {2, 3, 1, 4, 0}},
        NumberingCase{"VariantHip", -36, 3, 1, 4, {5, 6, 7, 8}},
        NumberingCase{"LeftShinOf37", -37, 3, 15, 2, {33, 32}},
        NumberingCase{"ToeOf38", 38, 3, 17, 1, {30}},
        NumberingCase{"OnlyLow16BitsOfTheSkeletonId", 38, 65539, 17, 1, {30}},
        NumberingCase{"ChestOf58", -58, 7, 3, 5, {13, 10, 14, 11, 12}},
        NumberingCase{"RightHandOf49", -49, 2, 13, 5, {33, 34, 35, 36, 37}},
        NumberingCase{"HandNumbersSixteenOfSeventeen", -16, 4, 1, 17,
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}},
        NumberingCase{"CodeWithoutRow", 37, 3, 1, 4, {0, 0, 0, 0}},
        NumberingCase{"AbUnder36HasNoList", 36, 3, 2, 2, {0, 0}},
        NumberingCase{"LFArmUnder37HasNoList", -37, 3, 8, 2, {0, 0}},
        NumberingCase{"ShortSetNumbersWhatItHolds", -55, 3, 5, 2, {11, 12}}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) { return info.param.name; });

// A plain TEST that doesn't use the fixture above; it covers the codes the hand-picked rows leave
// out, though only for uniqueness and range, not for order.
TEST(Numbering, EveryRowNumbersEachMarkerOnce) {
    ASSERT_EQ(19u, NumberingCodes().size());
    for (int code : NumberingCodes()) {
        std::set<int> seen;
        for (int bone = 1; bone <= 21; ++bone) {
            for (int n : TemplateMarkerNumbers(code, bone)) {
                EXPECT_TRUE(seen.insert(n).second) << "code " << code << " number " << n;
                EXPECT_GE(n, 1);
                EXPECT_LE(n, 59);
            }
        }
    }
}

}  // namespace
