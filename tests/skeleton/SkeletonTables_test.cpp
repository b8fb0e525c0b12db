/*
 * Checks that the skeleton's lookup tables agree with one another, since code that walks them by
 * bone type or template code relies on their order, numbering and left-right symmetry. Most checks
 * loop over whole ranges and compare related rows instead of repeating the tables, and a few
 * literal values pin the results to real numbers. Pointers from lookups are asserted before they
 * are read where a null is a possible answer. The last two tests cover the yes-or-no questions
 * about a template code and the copying of a bone's name into a caller's buffer.
 */
#include "skeleton/SkeletonTables.h"

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

using namespace SkeletonSolver;

namespace {

// Every template code the tables know, plus plain body codes.
const int kCodes[] = {16, -16, 59, -57, -49, -48, 38, 40, 55, -58, -55, -53, -41, -40, -37, -36,
                      -34, 36, 41, 0};

TEST(SkeletonTables, EveryBoneTypeIsNamedOnceAndRowsAreKeyedByType) {
    std::set<std::string> names;
    for (int type = 1; type <= kBoneTypeCount; ++type) {
        const BoneRow* row = FindBoneRow(type);
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(type, row->type);
        ASSERT_NE(nullptr, row->name);
        EXPECT_FALSE(std::string(row->name).empty());
        // The insert reports false for a name already in the set, so two types that share a name
        // fail here.
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
    }
    // 0 and 52 must both come back as null; 0 also serves as the parent value of a bone without a
    // parent.
    EXPECT_EQ(nullptr, FindBoneRow(0));
    EXPECT_EQ(nullptr, FindBoneRow(52));
}

TEST(SkeletonTables, TemplatesListParentsBeforeChildren) {
    for (int code : kCodes) {
        SCOPED_TRACE(code);
        std::set<int> seen;
        const bool handOnly = TemplateFlags(code).handOnly;
        for (int type : TemplateBoneTypes(code)) {
            const int parent = FindBoneRow(type)->parent;
            if (parent != 0) {
                // Hand-only templates have no hand bone: bone 1 stands for it.
                const bool handStandIn = handOnly && (parent == 9 || parent == 13);
                // The set holds the types listed earlier, so a parent must already be in it.
                // Building a skeleton in one pass over the list depends on that order.
                EXPECT_TRUE(seen.count(parent) == 1 || (handStandIn && seen.count(1) == 1))
                    << "type " << type << " before its parent " << parent;
            }
            EXPECT_TRUE(seen.insert(type).second) << "type " << type << " twice";
        }
        EXPECT_EQ(1, *TemplateBoneTypes(code).begin());
    }
}

TEST(SkeletonTables, RightHandRowsMirrorTheLeftHand) {
    for (int left = kFirstFingerType; left < kFirstRightFingerType; ++left) {
        SCOPED_TRACE(left);
        // Right-hand finger types follow the left-hand ones at a fixed distance of 15: 22
        // (LThumb1) pairs with 37, and 36 with 51 (RPinky3).
        const int right = left + 15;
        const BoneRow& l = *FindBoneRow(left);
        const BoneRow& r = *FindBoneRow(right);
        EXPECT_EQ(-l.offset.x, r.offset.x);
        EXPECT_EQ(l.offset.y, r.offset.y);
        EXPECT_EQ(l.offset.z, r.offset.z);
        // Fingers joined to the left hand (9) must join the right hand (13), which is not 15 away.
        // Parents inside a finger shift like the types do, so 22 becomes 37.
        EXPECT_EQ(l.parent == 9 ? 13 : l.parent + 15, r.parent);
        EXPECT_EQ('R', r.name[0]);
        EXPECT_EQ(std::string(l.name).substr(1), std::string(r.name).substr(1));

        const FingerRow& lf = *FindFingerRow(left);
        const FingerRow& rf = *FindFingerRow(right);
        // Mirroring negates an angle, which also swaps the ends of its range: a left bend of -20
        // to 90 becomes -90 to 20 on the right.
        EXPECT_EQ(-lf.bendMax, rf.bendMin);
        EXPECT_EQ(-lf.bendMin, rf.bendMax);
        EXPECT_EQ(-lf.spreadMax, rf.spreadMin);
        EXPECT_EQ(-lf.spreadMin, rf.spreadMax);

        const CVector3* lt = FingertipOffset(left);
        const CVector3* rt = FingertipOffset(right);
        // Both sides have a fingertip or neither has, so testing the left pointer is enough before
        // both are read.
        ASSERT_EQ(lt == nullptr, rt == nullptr);
        if (lt != nullptr) {
            EXPECT_EQ(-lt->x, rt->x);
        }

        const HandChainRow* lh = FindHandChainRow(left);
        const HandChainRow* rh = FindHandChainRow(right);
        ASSERT_EQ(lh == nullptr, rh == nullptr);
        if (lh != nullptr) {
            // Unlike the joint limits below, the spread keeps its sign on both hands.
            EXPECT_EQ(lh->spread, rh->spread);
            EXPECT_EQ(-lh->j1Max, rh->j1Min);
            EXPECT_EQ(-lh->j1Min, rh->j1Max);
            EXPECT_EQ(-lh->j2Max, rh->j2Min);
            EXPECT_EQ(-lh->j3Min, rh->j3Max);
        }
    }
    // The right-hand rows as written in the finger table, spot-checked.
    EXPECT_EQ(-90.0f, FindFingerRow(37)->bendMin);
    EXPECT_EQ(20.0f, FindFingerRow(37)->bendMax);
    EXPECT_EQ(-110.0f, FindFingerRow(41)->bendMin);
    EXPECT_EQ(40.0f, FindFingerRow(46)->spreadMax);
}

TEST(SkeletonTables, FingertipNumbersAreUniqueAndAboveTheMarkerCount) {
    for (int code : FingertipTemplates()) {
        SCOPED_TRACE(code);
        std::set<int> numbers;
        for (int type = kFirstFingerType; type <= kBoneTypeCount; ++type) {
            const int number = FingertipNumber(code, type);
            // A bone type has a fingertip number exactly when it has a fingertip offset; 0 means
            // it has none.
            EXPECT_EQ(FingertipOffset(type) != nullptr, number != 0) << type;
            if (number == 0) continue;
            // Numbers up to the template's marker count belong to its markers, so a fingertip
            // number must lie above it: for 59 the first one free is 60.
            EXPECT_GT(number, std::abs(code));
            EXPECT_TRUE(numbers.insert(number).second) << number;
        }
        EXPECT_EQ(10u, numbers.size());
    }
    // 38 is a template without fingers, so the same bone type that gets 60 under 59 gets no number
    // here.
    EXPECT_EQ(0, FingertipNumber(38, 24));
    EXPECT_EQ(60, FingertipNumber(59, 24));
    EXPECT_EQ(62, FingertipNumber(-48, 51));
}

TEST(SkeletonTables, TemplatePredicates) {
    struct Case {
        int code;
        bool fingers, toes, variant;
    } cases[] = {
        {16, true, false, false},  {-16, true, false, false}, {59, true, true, false},
        {-57, true, true, false},  {-49, true, true, true},   {-48, true, true, true},
        {38, false, true, false},  {-41, false, true, true},  {-37, false, false, true},
        {-34, false, false, true}, {36, false, false, false}, {0, false, false, false},
    };
    // The three answers are independent: -48 has all of them, -41 lacks only fingers, -34 is only
    // a variant, and the code 0 must give false throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.fingers, CSkeleton::HasFingers(c.code));
        EXPECT_EQ(c.toes, CSkeleton::HasToeMarkers(c.code));
        EXPECT_EQ(c.variant, CSkeleton::UsesVariantLayout(c.code));
    }
}

TEST(BoneTypeName, NamesAndBounds) {
    char buffer[20];
    struct Case {
        int type;
        const char* name;
    } cases[] = {{0, ""}, {52, ""}, {-1, ""}, {1, "Hip"}, {17, "LToe"}, {22, "LThumb1"},
                 {51, "RPinky3"}};
    // Types outside the table give an empty string, not a null pointer, so the result can be
    // compared as text.
    for (const Case& c : cases) EXPECT_STREQ(c.name, BoneTypeName(c.type, buffer, sizeof(buffer)));
    char small[4];
    // Four bytes hold three letters and the terminator, so a longer name is cut short but still
    // ends properly.
    EXPECT_STREQ("RSh", BoneTypeName(10, small, sizeof(small)));
}

}  // namespace
