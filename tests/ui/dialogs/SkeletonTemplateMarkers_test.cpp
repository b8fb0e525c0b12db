#include "ui/dialogs/SkeletonTemplateMarkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace SkeletonTemplates;

int CountOn(const std::vector<TemplateMarker>& markers, const std::vector<int>& types) {
    return static_cast<int>(std::count_if(markers.begin(), markers.end(), [&](const TemplateMarker& m) {
        return std::find(types.begin(), types.end(), m.boneType) != types.end();
    }));
}

TEST(SkeletonTemplateMarkers, EveryValidCodeHasItsMarkerCountAndNoOtherCodeHasAny) {
    const struct {
        int code;
        int needed;
    } cases[] = {{34, 34},  {36, 36},  {-36, 36}, {-37, 37}, {38, 38},  {40, 40},  {-40, 40},  {-41, 41},
                 {-48, 48}, {-49, 49}, {-53, 53}, {-55, 55}, {55, 55},  {-57, 57}, {-58, 58},  {59, 59},
                 {0, 0},    {37, 0},   {-12, 0},  {41, 0},   {100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidTemplateCode(c.code), c.needed != 0) << c.code;
        EXPECT_EQ(static_cast<int>(TemplateRows(c.code).size()), c.needed) << c.code;
        EXPECT_EQ(static_cast<int>(PosedTemplateMarkers(c.code).size()), c.needed) << c.code;
    }
}

TEST(SkeletonTemplateMarkers, AlternateListsKeepTheirCountsPerBone) {
    // Bone type -> markers, for the lists whose rows are the implementer's own.
    const std::map<int, std::map<int, int>> expected = {
        {-53, {{kHip, 6}, {kChest, 4}, {kHead, 5}, {kLShoulder, 2}, {kLUArm, 3}, {kLFArm, 1}, {kLHand, 4},
               {kRShoulder, 2}, {kRUArm, 3}, {kRFArm, 1}, {kRHand, 4}, {kLThigh, 3}, {kLShin, 2}, {kLFoot, 4},
               {kRThigh, 3}, {kRShin, 2}, {kRFoot, 4}}},
        {-58, {{kHip, 5}, {kAb, 4}, {kChest, 5}, {kHead, 4}, {kLShoulder, 3}, {kLUArm, 3}, {kLFArm, 1},
               {kLHand, 4}, {kRShoulder, 3}, {kRUArm, 3}, {kRFArm, 1}, {kRHand, 4}, {kLThigh, 3}, {kLShin, 2},
               {kLFoot, 4}, {kRThigh, 3}, {kRShin, 2}, {kRFoot, 4}}},
    };
    for (const auto& [code, counts] : expected) {
        std::map<int, int> actual;
        int previousType = 0;
        for (const TemplateRow& row : TemplateRows(code)) {
            ++actual[row.boneType];
            EXPECT_GE(row.boneType, previousType) << code << ": rows run bone by bone in type order";
            previousType = row.boneType;
        }
        EXPECT_EQ(actual, counts) << code;
    }
    // The hand lists of the finger variants: six a side.
    for (int code : {-57, 59}) {
        const std::vector<TemplateRow> rows = TemplateRows(code);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TemplateRow& r) { return r.boneType == kLHand; }),
                  6) << code;
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TemplateRow& r) { return r.boneType == kRHand; }),
                  6) << code;
    }
}

TEST(SkeletonTemplateMarkers, PosedMarkersStandOnTheFloorFacingTheHomeCamera) {
    for (int code : {-41, 36, -49, 59}) {
        const std::vector<TemplateMarker> markers = PosedTemplateMarkers(code);
        ASSERT_FALSE(markers.empty()) << code;
        float lowest = 10.0f, highest = -10.0f;
        for (const TemplateMarker& m : markers) {
            lowest = std::min(lowest, m.position[1]);
            highest = std::max(highest, m.position[1]);
            // Nobody's marker is further than an arm's reach from the body's axis.
            EXPECT_LT(std::hypot(m.position[0], m.position[2]), 1.0f) << code;
        }
        // A 1.8 m figure: feet at the floor, head markers near the top.
        EXPECT_NEAR(lowest, 0.05f, 0.1f) << code;
        EXPECT_NEAR(highest, 1.75f, 0.15f) << code;
        for (const TemplateMarker& m : markers) {
            if (m.boneType == kHead) { EXPECT_GT(m.position[1], 1.5f) << code; }
            if (m.boneType == kLFoot || m.boneType == kRFoot) { EXPECT_LT(m.position[1], 0.2f) << code; }
            if (m.boneType == kHip) { EXPECT_NEAR(m.position[1], 1.0f, 0.2f) << code; }
        }
    }
    // The figure is turned round to face the home camera at z = -2.4: the
    // front chest marker of "Baseline (37)" (slot 26) lies nearer to it than
    // the three back markers (slots 4 to 6), and turned round the figure's
    // left side (local -x) lies at positive x.
    const std::vector<TemplateMarker> m37 = PosedTemplateMarkers(-37);
    ASSERT_EQ(m37.size(), 37u);
    EXPECT_EQ(m37[26].boneType, kChest);
    for (int back : {4, 5, 6}) EXPECT_LT(m37[26].position[2], m37[back].position[2] - 0.15f);
    for (const TemplateMarker& m : m37) {
        if (m.boneType == kLUArm || m.boneType == kLHand) { EXPECT_GT(m.position[0], 0.1f); }
        if (m.boneType == kRUArm || m.boneType == kRHand) { EXPECT_LT(m.position[0], -0.1f); }
    }
}

TEST(SkeletonTemplateMarkers, VariantsShareTheirRowsWhereTheTemplatesDo) {
    // "Baseline (36)" and the alternate -36 differ only in the four hip
    // markers; "Baseline (37)" is -36 with the front chest marker in slot 26.
    const std::vector<TemplateMarker> legacy = PosedTemplateMarkers(36);
    const std::vector<TemplateMarker> modern = PosedTemplateMarkers(-36);
    const std::vector<TemplateMarker> front = PosedTemplateMarkers(-37);
    ASSERT_EQ(legacy.size(), 36u);
    ASSERT_EQ(modern.size(), 36u);
    ASSERT_EQ(front.size(), 37u);
    const auto same = [](const TemplateMarker& a, const TemplateMarker& b) {
        return a.boneType == b.boneType && std::equal(a.position, a.position + 3, b.position);
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(legacy[i].boneType, kHip);
        EXPECT_FALSE(same(legacy[i], modern[i])) << i;
    }
    for (int i = 4; i < 36; ++i) EXPECT_TRUE(same(legacy[i], modern[i])) << i;
    for (int i = 0; i < 26; ++i) EXPECT_TRUE(same(front[i], modern[i])) << i;
    for (int i = 26; i < 36; ++i) EXPECT_TRUE(same(front[i + 1], modern[i])) << i;
    // The legacy hip: one marker at the front centre, one at the back right.
    EXPECT_NEAR(legacy[2].position[0], 0.0f, 0.02f);
}

TEST(SkeletonTemplateMarkers, FailureCodesCircleTheirBodyPartsAndNameThem) {
    const struct {
        int failure;
        int template_;
        int circled;
        const char* message;
    } cases[] = {
        {-15, -41, 8, "Unable to find foot markers"},  // two toe markers a side
        {-15, -37, 4, "Unable to find foot markers"},
        {-16, -41, 16, "Unable to find leg markers"},
        {-5, -37, 4, "Unable to find hip markers"},
        {-7, -37, 4, "Unable to find upper back markers"},
        {-11, -49, 12, "Unable to find hand markers"},
        {-12, -41, 0, "Unable to find skeleton markers"},
        {-10, -41, 0, "Unable to find skeleton markers"},
        {7, -41, 0, "Unable to find skeleton markers"},
        {-4, -41, 0,
         "Subject is too tall or too short to calibrate. Please check the scale of your capture volume."},
        {-1, -41, 0, "Unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountOn(PosedTemplateMarkers(c.template_), FailureBoneTypes(c.failure)), c.circled)
            << c.failure << " on " << c.template_;
        EXPECT_EQ(FailureMessage(c.failure), QString::fromLatin1(c.message)) << c.failure;
    }
}

}  // namespace
