/*
 * Exercises a skeleton on its own, without a solver: building bones from a template code, scaling,
 * selecting, bounding, copying and the bookkeeping of track markers. Expected values come from the
 * template tables or are worked out by hand for the reference height of 1.8. CreateBones has to
 * run before a test touches bones, and it also sizes the solved and complete poses. The last test
 * shares the solved pose between two threads and checks that copies of it are whole.
 */
#include "skeleton/CSkeleton.h"

#include "SkeletonFixtures.h"
#include "skeleton/CFinger.h"
#include "skeleton/SkeletonTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SkeletonSolver::testing::ExpectMatrixNear;
using SkeletonSolver::testing::ExpectNear;
using SkeletonSolver::testing::MarkerAt;
using SkeletonSolver::testing::NearJoint;
using SkeletonSolver::testing::RandomPose;
using SkeletonSolver::testing::AddMarkers;

TEST(CSkeleton, NewSkeletonDefaults) {
    CSkeleton skeleton(7);
    EXPECT_STREQ("Skeleton7", skeleton.name);
    // Template code and height already have values although no bones exist yet, so neither tells
    // whether CreateBones has run.
    EXPECT_EQ(36, skeleton.typeCode);
    EXPECT_EQ(1.8f, skeleton.height);
    EXPECT_EQ(0, skeleton.bones.GetSize());
    EXPECT_TRUE(skeleton.IsReady());
    EXPECT_TRUE(skeleton.visible);
    EXPECT_FALSE(skeleton.selected);
    EXPECT_EQ(1, skeleton.SkeletonKind());
    // SolvedPose hands out the member itself and not a copy, so writing through the pointer
    // changes the skeleton.
    EXPECT_EQ(&skeleton.solvedPose, skeleton.SolvedPose());
    EXPECT_EQ(0, skeleton.SolvedPose()->TransformCount());
}

TEST(CSkeleton, NameAndCommentAreBoundedAndTerminated) {
    CSkeleton skeleton(1);
    const std::string longText(500, 'x');
    skeleton.SetName(longText.c_str());
    skeleton.SetComment(longText.c_str());
    // Text that is too long is cut to the buffer size minus one, which leaves the last byte for
    // the terminator.
    EXPECT_EQ(CSkeleton::kNameSize - 1, std::strlen(skeleton.name));
    EXPECT_EQ(CSkeleton::kCommentSize - 1, std::strlen(skeleton.comment));
    // A negative ten-digit id gives a default name of 19 characters, close to the longest an int
    // can produce, and it must arrive uncut.
    CSkeleton big(-2000000000);
    EXPECT_STREQ("Skeleton-2000000000", big.name);
}

class CreateBonesByTemplate : public ::testing::TestWithParam<int> {};

TEST_P(CreateBonesByTemplate, BuildsTheTemplateHierarchyScaledByHeight) {
    // The sign is part of the template code, so 16 and -16 are two different templates.
    const int code = GetParam();
    const float height = 1.7f;
    CSkeleton skeleton(3);
    ASSERT_TRUE(skeleton.CreateBones(code, height));
    EXPECT_EQ(code, skeleton.typeCode);
    EXPECT_EQ(height, skeleton.height);
    const auto types = TemplateBoneTypes(code);
    ASSERT_EQ(static_cast<int>(types.size()), skeleton.bones.GetSize());
    const bool handOnly = TemplateFlags(code).handOnly;
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        const CBone* bone = skeleton.bones[i];
        SCOPED_TRACE(bone->typeId);
        // The bones must stand in the same order as the template's type list, because they are
        // compared index by index.
        EXPECT_EQ(types[i], bone->typeId);
        EXPECT_EQ(bone->typeId >= kFirstFingerType, bone->IsFinger());
        const BoneRow& row = *FindBoneRow(bone->typeId);
        // The table offsets are meant for a height of 1.8. At 1.7 the factor is 0.944, which
        // brings the root's 0.925 down to 0.874.
        const float scale = height / 1.8f;
        ExpectNear(CVector3(row.offset.x * scale, row.offset.y * scale, row.offset.z * scale),
                   bone->restOffset, 1e-6f);
        // A parent of 0 in the table marks the root, which has no parent bone.
        if (row.parent == 0) {
            EXPECT_EQ(nullptr, bone->parent);
        } else {
            ASSERT_NE(nullptr, bone->parent);
            // In a hand-only template, bones whose table parent is 9 or 13 hang from the bone of
            // type 1 instead. This is how the first bone comes to have the five children checked
            // further down.
            const bool standIn = handOnly && (row.parent == 9 || row.parent == 13);
            EXPECT_EQ(standIn ? 1 : row.parent, bone->parent->typeId);
        }
        // Matrices are consistent with the rest pose.
        float expected[16];
        // Rebuilds the world matrix independently: an identity rotation with the local position in
        // elements 12 to 14, where translations are kept, multiplied by the parent's world matrix.
        // The root has no parent and keeps its local matrix.
        QuaternionToMatrix4x4(expected, Quaternion());
        expected[12] = bone->position.x;
        expected[13] = bone->position.y;
        expected[14] = bone->position.z;
        if (bone->parent != nullptr) MultiplyMatrix4x4InPlace(expected, bone->parent->worldMatrix);
        ExpectMatrixNear(expected, bone->worldMatrix, 1e-6f);
    }
    // Element 13 is the height of the root above the floor, which scales with the skeleton like
    // the offsets do.
    EXPECT_NEAR(0.925f * height / 1.8f, skeleton.bones[0]->worldMatrix[13], 1e-6f);
    EXPECT_EQ(skeleton.bones.GetSize(), skeleton.SolvedPose()->TransformCount());
    EXPECT_EQ(skeleton.bones.GetSize(), skeleton.completePose.TransformCount());
    if (handOnly) {
        EXPECT_EQ(5, skeleton.bones[0]->children.GetSize());
    }
    // Fingertip markers of the finger templates are in the skeleton's set.
    int tips = 0;
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        if (skeleton.bones[i]->IsFinger()) {
            // The cast to CFinger is valid because IsFinger was tested first. A finger bone that
            // is not a tip has a null tipMarker.
            tips += static_cast<CFinger*>(skeleton.bones[i])->tipMarker != nullptr ? 1 : 0;
        }
    }
    EXPECT_EQ(tips, skeleton.trackMarkers.GetSize());
    // One hand has five fingertips, a body with full fingers has ten, and other templates have
    // none.
    EXPECT_EQ(TemplateFlags(code).handOnly ? 5 : TemplateFlags(code).fullFingers ? 10 : 0, tips);
}

INSTANTIATE_TEST_SUITE_P(Templates, CreateBonesByTemplate,
                         ::testing::Values(36, 38, -34, 55, 16, -16, 59, -57, -49, -48),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // A test name suffix may not contain a minus sign, so -34 becomes
                             // minus34 and 36 becomes code36. Without the two prefixes 16 and -16
                             // would also collide.
                             return (info.param < 0 ? std::string("minus") : std::string("code")) +
                                    std::to_string(std::abs(info.param));
                         });

TEST(CSkeleton, CreateBonesTwiceOnAScaledSkeletonKeepsTheHeight) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.6f);
    // The second call has to replace the bones and start again from the table offsets. The root
    // stays at 0.925 * 1.6 / 1.8 = 0.822; scaling the already scaled offset would give 0.731.
    skeleton.CreateBones(59, 1.6f);
    EXPECT_EQ(51, skeleton.bones.GetSize());
    EXPECT_NEAR(0.925f * 1.6f / 1.8f, skeleton.bones[0]->restOffset.y, 1e-6f);
    EXPECT_EQ(10, skeleton.trackMarkers.GetSize());
}

TEST(CSkeleton, SetHeightRescalesAndRefusesUnusableHeights) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(59, 1.8f);
    skeleton.SetHeight(1.8f);
    EXPECT_FLOAT_EQ(0.925f, skeleton.bones[0]->restOffset.y);
    skeleton.SetHeight(0.9f);
    // Halving the height halves the rest offsets, 0.925 to 0.4625, and the fingertip marker's
    // offset is checked at this height as well.
    EXPECT_FLOAT_EQ(0.4625f, skeleton.bones[0]->restOffset.y);
    auto* thumb3 = static_cast<CFinger*>(skeleton.bones.FindBoneExact(24));
    EXPECT_FLOAT_EQ(-0.02f, thumb3->tipMarker->offset.x);
    // Each unusable height must leave the previous 0.9 in force. NaN needs its own care, since
    // every ordered comparison with it is false and a plain test for height <= 0 would let it
    // through.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        skeleton.SetHeight(bad);
        EXPECT_EQ(0.9f, skeleton.height);
        EXPECT_FLOAT_EQ(0.4625f, skeleton.bones[0]->restOffset.y);
        // A bad height that got in would spread through the offsets into the world matrices, so
        // one further down the hierarchy is looked at.
        EXPECT_TRUE(std::isfinite(skeleton.bones[5]->worldMatrix[13]));
    }
}

TEST(CSkeleton, UpdateBoneScaleFactors) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.7f);
    skeleton.UpdateBoneScaleFactors();
    // Elements 0 and 5 are on the diagonal of the 4x4 matrix and hold the scale along x and y.
    auto scaleOf = [&](int type) {
        const CBone* b = skeleton.bones.FindBoneExact(type);
        return std::pair<float, float>(b->segmentScale[0], b->segmentScale[5]);
    };
    // The factors compare bone lengths with the defaults for the skeleton's own height, so a
    // uniformly scaled body of 1.7 still gives 1.0.
    EXPECT_FLOAT_EQ(1.0f, scaleOf(2).second);
    EXPECT_FLOAT_EQ(1.1f, scaleOf(3).second);
    EXPECT_FLOAT_EQ(1.0f, scaleOf(7).first);
    EXPECT_FLOAT_EQ(1.0f, scaleOf(15).second);
    // A longer forearm widens the upper arm's segment along x only.
    skeleton.bones.FindBoneExact(7)->SetLength(2.0f * 0.26f * 1.7f / 1.8f);
    skeleton.UpdateBoneScaleFactors();
    // The default forearm at this height is 0.26 * 1.7 / 1.8 = 0.2456. It was set to twice that,
    // 0.4911, so the ratio is 2.
    EXPECT_FLOAT_EQ(2.0f, scaleOf(7).first);
    EXPECT_FLOAT_EQ(1.0f, scaleOf(7).second);
    // A child whose type has no default offset is never divided by.
    CBone* ab = skeleton.bones.FindBoneExact(2);
    ab->children[0]->typeId = 0;
    // A value the calculation would not give. If it is still there after the update, the child
    // without a default offset was skipped and not used as a divisor.
    ab->segmentScale[5] = 3.0f;
    skeleton.UpdateBoneScaleFactors();
    EXPECT_EQ(3.0f, ab->segmentScale[5]);
    // A bone without children keeps its identity scale (the head).
    EXPECT_EQ(1.0f, scaleOf(5).first);
    EXPECT_EQ(1.0f, scaleOf(5).second);
}

TEST(CSkeleton, ApplyTypeBoneFactors) {
    CSkeleton body(1);
    body.CreateBones(36, 1.8f);
    body.ApplyTypeBoneFactors(36);
    // The flag follows the code passed in, not the bones present: the call with 16 below clears it
    // again on the same body skeleton.
    EXPECT_TRUE(body.excludeFingers);
    body.ApplyTypeBoneFactors(16);  // no fingertip bones here: skipped
    EXPECT_FALSE(body.excludeFingers);

    for (int code : {16, -16}) {
        CSkeleton hand(2);
        hand.CreateBones(code, 1.8f);
        hand.ApplyTypeBoneFactors(code);
        EXPECT_FALSE(hand.excludeFingers);
        int tightened = 0;
        for (int i = 0; i < hand.bones.GetSize(); ++i) {
            const CTrackMarkerSet& set = hand.bones[i]->trackMarkers;
            // A type with a fingertip offset is a tip bone. Tips get the narrow learning range 0.9
            // to 1.1 and the other bones 0.5 to 1.5.
            const bool tip = FingertipOffset(hand.bones[i]->typeId) != nullptr;
            EXPECT_EQ(tip ? 0.9f : 0.5f, set.learnMinRatio);
            EXPECT_EQ(tip ? 1.1f : 1.5f, set.learnMaxRatio);
            tightened += tip ? 1 : 0;
        }
        EXPECT_EQ(5, tightened);
    }
}

TEST(CSkeleton, SelectionByBoneType) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    EXPECT_EQ(nullptr, skeleton.SelectedBone(0));
    skeleton.SelectBoneByID(8);
    EXPECT_TRUE(skeleton.selected);
    EXPECT_EQ(1, skeleton.SelectedBoneCount());
    EXPECT_EQ(8, skeleton.SelectedBone(0)->typeId);
    EXPECT_EQ(nullptr, skeleton.SelectedBone(1));
    // No bone has type 99. The earlier bone selection is dropped all the same, but the skeleton's
    // own selected flag stays set until ClearBoneSelection.
    skeleton.SelectBoneByID(99);
    EXPECT_EQ(0, skeleton.SelectedBoneCount());
    EXPECT_TRUE(skeleton.selected);
    skeleton.ClearBoneSelection();
    EXPECT_FALSE(skeleton.selected);

    CBone* hip = skeleton.bones[0];
    // Adding a marker to a bone also enters it in the skeleton's list, which is why
    // trackMarkers[1] below is the second of the two.
    hip->AddTrackMarker(MarkerAt(1, NearJoint(*hip, 0.1f, 0, 0)), 0, false);
    hip->AddTrackMarker(MarkerAt(2, NearJoint(*hip, -0.1f, 0, 0)), 0, false);
    skeleton.trackMarkers[1]->selected = true;
    EXPECT_EQ(1, skeleton.SelectedTrackMarkerCount());
    // The index counts selected markers, not list positions: the marker at list index 1 is the
    // selected marker number 0. Going past the last one gives null.
    EXPECT_EQ(skeleton.trackMarkers[1], skeleton.SelectedTrackMarker(0));
    EXPECT_EQ(nullptr, skeleton.SelectedTrackMarker(1));
}

TEST(CSkeleton, BoundingBox) {
    CSkeleton hand(1);
    hand.CreateBones(16, 1.8f);
    // Recognisable start values show whether the call writes to them. For a hand on its own it
    // must leave both as they are.
    CVector3 min(7, 7, 7), max(8, 8, 8);
    hand.GetBoundingBox(min, max);
    ExpectNear(CVector3(7, 7, 7), min, 0.0f);
    ExpectNear(CVector3(8, 8, 8), max, 0.0f);

    CSkeleton body(2);
    body.CreateBones(36, 1.8f);
    // The values 7 and 8 from above are still in min and max. A call that merely widened the given
    // box would leave max at 8 and fail the checks below.
    body.GetBoundingBox(min, max);
    // Head joint at 0.925 + 0.082 + 0.235 + 0.22 + 0.11, plus 0.3 above it.
    EXPECT_NEAR(1.572f + 0.3f, max.y, 1e-5f);
    // Hands at +-(0.2 + 0.26 + 0.27), plus 0.3 outwards.
    EXPECT_NEAR(-1.03f, min.x, 1e-5f);
    EXPECT_NEAR(1.03f, max.x, 1e-5f);
    // Feet at 0.085 above the floor, extended 0.1 down and 0.3 forwards.
    EXPECT_NEAR(-0.015f, min.y, 1e-5f);
    EXPECT_NEAR(0.3f, max.z, 1e-5f);
}

TEST(CSkeleton, ResetToRestPoseFillsTheCompletePoseOnly) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    // The fixed seed makes the random pose the same in every run.
    std::mt19937 rng(5);
    RandomPose(skeleton, rng);
    // Captures the random pose before the reset, so a reset that also wrote to the solved pose
    // would show in the root's height afterwards.
    skeleton.solvedPose.CopyFromSkeleton(skeleton);
    const float solvedRootY = skeleton.solvedPose.FindTransform(1)->matrix[13];
    skeleton.ResetToRestPose();
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        const CBone* bone = skeleton.bones[i];
        // The tolerance is 0 because the reset should copy the rest offset, not calculate it.
        ExpectNear(bone->restOffset, bone->position, 0.0f);
        // For a unit quaternion w = 1 means no rotation, so the other components need no check.
        EXPECT_EQ(1.0f, bone->orientation.w);
        const CTransform* t = skeleton.completePose.FindTransformExact(bone->typeId);
        ExpectMatrixNear(bone->worldMatrix, t->matrix, 0.0f);
    }
    EXPECT_EQ(solvedRootY, skeleton.solvedPose.FindTransform(1)->matrix[13]);
}

TEST(CSkeleton, CopyEqualsItsSourceWithDefaultDisplaySettings) {
    CSkeleton source(4);
    source.CreateBones(59, 1.7f);
    AddMarkers(source);
    source.SetComment("note");
    source.UpdateBoneScaleFactors();
    source.ApplyTypeBoneFactors(59);
    // Set after ApplyTypeBoneFactors, which can write the learning ratios itself. These odd values
    // differ from what the template gives, so a copy that just rebuilt the bones would be caught.
    source.bones.FindBoneExact(3)->trackMarkers.learnMinRatio = 0.7f;
    source.bones.FindBoneExact(8)->jointSettings.rotationStiffness = 0.4f;
    static_cast<CFinger*>(source.bones.FindBoneExact(26))->coupling = 1.5f;
    // From here to enabled, the fields are display and state settings that the copy must not take
    // over. Each is moved off its default so that the reset can be seen.
    source.visible = false;
    source.selected = true;
    source.showBones = true;
    source.segmentColor[0] = 0.0f;
    source.enabled = false;

    const CSkeleton copy(source);
    EXPECT_EQ(source.id, copy.id);
    EXPECT_EQ(source.typeCode, copy.typeCode);
    EXPECT_STREQ(source.name, copy.name);
    EXPECT_STREQ("note", copy.comment);
    EXPECT_EQ(source.height, copy.height);
    EXPECT_TRUE(copy.visible);
    EXPECT_FALSE(copy.selected);
    EXPECT_FALSE(copy.showBones);
    EXPECT_TRUE(copy.enabled);
    EXPECT_FLOAT_EQ(150.0f / 255.0f, copy.segmentColor[0]);

    ASSERT_EQ(source.bones.GetSize(), copy.bones.GetSize());
    ASSERT_EQ(source.trackMarkers.GetSize(), copy.trackMarkers.GetSize());
    for (int i = 0; i < source.bones.GetSize(); ++i) {
        const CBone& a = *source.bones[i];
        const CBone& b = *copy.bones[i];
        SCOPED_TRACE(a.typeId);
        EXPECT_EQ(a.typeId, b.typeId);
        EXPECT_EQ(a.BoneKind(), b.BoneKind());
        // Parents are compared by type because the pointers must differ between the two skeletons.
        // 0 stands for no parent.
        EXPECT_EQ(a.parent == nullptr ? 0 : a.parent->typeId, b.parent == nullptr ? 0 : b.parent->typeId);
        // A bone that kept the source's pointer would look right in every other field and break as
        // soon as the source is deleted.
        EXPECT_EQ(&copy, b.skeleton);
        ExpectNear(a.restOffset, b.restOffset, 0.0f);
        EXPECT_EQ(a.swingLimit, b.swingLimit);
        EXPECT_EQ(a.twistMin, b.twistMin);
        EXPECT_EQ(a.twistMax, b.twistMax);
        EXPECT_TRUE(SkeletonSolver::testing::SameJointSettings(a.jointSettings, b.jointSettings));
        // Compares the matrices bit for bit, so they have to be copied and not recalculated.
        EXPECT_EQ(0, std::memcmp(a.segmentScale, b.segmentScale, sizeof(a.segmentScale)));
        EXPECT_EQ(a.canSolvePosition, b.canSolvePosition);
        EXPECT_EQ(a.canSolveOrientation, b.canSolveOrientation);
        EXPECT_EQ(a.solveWithParent, b.solveWithParent);
        EXPECT_EQ(a.checkUpsideDown, b.checkUpsideDown);
        EXPECT_EQ(a.trackMarkers.learnMinRatio, b.trackMarkers.learnMinRatio);
        EXPECT_EQ(a.trackMarkers.learnMaxRatio, b.trackMarkers.learnMaxRatio);
        EXPECT_EQ(a.trackMarkers.pairDistances.GetSize(), b.trackMarkers.pairDistances.GetSize());
        ExpectMatrixNear(a.worldMatrix, b.worldMatrix, 1e-6f);  // source is in its rest pose
        ASSERT_EQ(a.trackMarkers.GetSize(), b.trackMarkers.GetSize());
        for (int m = 0; m < a.trackMarkers.GetSize(); ++m) {
            EXPECT_EQ(a.trackMarkers[m]->id, b.trackMarkers[m]->id);
            ExpectNear(a.trackMarkers[m]->offset, b.trackMarkers[m]->offset, 0.0f);
            ExpectNear(a.trackMarkers[m]->worldPosition, b.trackMarkers[m]->worldPosition, 1e-6f);
            EXPECT_EQ(&b, b.trackMarkers[m]->bone);
        }
        ASSERT_EQ(a.borrowedMarkers.GetSize(), b.borrowedMarkers.GetSize());
        for (int m = 0; m < a.borrowedMarkers.GetSize(); ++m) {
            // A borrowed marker points at a marker of another bone, so the copy has to look up its
            // own counterpart. A link copied as it is would pass the id check but fail the last
            // one, which asks for the copy as owner.
            const CTrackMarker* la = a.borrowedMarkers[m]->link;
            const CTrackMarker* lb = b.borrowedMarkers[m]->link;
            ASSERT_NE(nullptr, lb);
            EXPECT_EQ(la->id, lb->id);
            EXPECT_EQ(la->bone->typeId, lb->bone->typeId);
            EXPECT_EQ(&copy, lb->bone->skeleton);
        }
        if (a.IsFinger()) {
            const auto& fa = static_cast<const CFinger&>(a);
            const auto& fb = static_cast<const CFinger&>(b);
            EXPECT_EQ(fa.bendMin, fb.bendMin);
            EXPECT_EQ(fa.spreadMax, fb.spreadMax);
            EXPECT_EQ(fa.coupling, fb.coupling);
            EXPECT_EQ(fa.blendWeight, fb.blendWeight);
            // Both must be null or both set, which makes it enough to test one of them before
            // using the two.
            ASSERT_EQ(fa.tipMarker == nullptr, fb.tipMarker == nullptr);
            if (fa.tipMarker != nullptr) {
                EXPECT_EQ(fa.tipMarker->id, fb.tipMarker->id);
                ExpectNear(fa.tipMarker->offset, fb.tipMarker->offset, 1e-7f);
            }
        }
    }
    EXPECT_EQ(copy.bones.GetSize(), copy.solvedPose.TransformCount());
}

TEST(CSkeleton, DeletingABorrowedFromMarkerClearsEveryLinkToIt) {
    CSkeleton skeleton(4);
    skeleton.CreateBones(36, 1.8f);
    AddMarkers(skeleton);
    CBone* chest = skeleton.bones.FindBoneExact(3);
    CBone* hip = skeleton.bones.FindBoneExact(1);
    CTrackMarker* lent = chest->trackMarkers[0];
    // Makes sure the fixture really sets up the link this test is about. After the deletion lent
    // is dangling and is not used again.
    ASSERT_EQ(lent, hip->borrowedMarkers[0]->link);
    const int before = skeleton.trackMarkers.GetSize();
    skeleton.DeleteTrackMarker(lent);
    EXPECT_EQ(nullptr, hip->borrowedMarkers[0]->link);
    EXPECT_EQ(before - 1, skeleton.trackMarkers.GetSize());
    // Two markers are left on the chest, and they form a single pair, so the distances to the
    // deleted marker must be gone too.
    EXPECT_EQ(2, chest->trackMarkers.GetSize());
    EXPECT_EQ(1, chest->trackMarkers.pairDistances.GetSize());
    // The borrowed marker reads its own record now.
    EXPECT_EQ(&hip->borrowedMarkers[0]->current, &hip->borrowedMarkers[0]->AssignmentRecord());
}

TEST(CSkeleton, ClearTrackMarkersKeepsFingertipMarkersWithTheirFingers) {
    CSkeleton skeleton(4);
    skeleton.CreateBones(59, 1.8f);
    AddMarkers(skeleton);
    skeleton.ClearTrackMarkers();
    // The ten fingertip markers CreateBones put into this list go with the rest, while the finger
    // itself keeps its marker, as the last check shows.
    EXPECT_EQ(0, skeleton.trackMarkers.GetSize());
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        EXPECT_EQ(0, skeleton.bones[i]->trackMarkers.GetSize());
        EXPECT_EQ(0, skeleton.bones[i]->borrowedMarkers.GetSize());
        EXPECT_EQ(0, skeleton.bones[i]->trackMarkers.markerDistances.GetSize());
    }
    EXPECT_NE(nullptr, static_cast<CFinger*>(skeleton.bones.FindBoneExact(27))->tipMarker);
}

TEST(CSkeleton, CountsAndIds) {
    CSkeleton skeleton(3);
    skeleton.bodyBonesWithMarkers = 10;
    skeleton.fingerBonesWithMarkers = 4;
    skeleton.bodyBonesSolved = 7;
    skeleton.fingerBonesSolved = 2;
    EXPECT_EQ(10, skeleton.BonesWithMarkersCount(false));
    // Passing true adds the finger bones to the body bones: 10 + 4 here, and 7 + 2 for the solved
    // ones.
    EXPECT_EQ(14, skeleton.BonesWithMarkersCount(true));
    EXPECT_EQ(7, skeleton.TrackedBoneCount(false));
    EXPECT_EQ(9, skeleton.TrackedBoneCount(true));
    skeleton.CreateBones(36, 1.8f);
    CBone* hip = skeleton.bones[0];
    hip->AddTrackMarker(MarkerAt(5, hip->WorldPosition()), 0, false);
    skeleton.SetID(9);
    EXPECT_EQ(9, skeleton.ID());
    // The id is packed when the marker is added, (3 << 16) | 5 = 196613, so after SetID the marker
    // still carries the old skeleton number.
    EXPECT_EQ((3 << 16) | 5, hip->trackMarkers[0]->id);  // not renumbered
}

// One thread keeps capturing the solved pose from the bones while another
// copies it out whole; every copy is one capture, never a mix of two.
TEST(CSkeleton, SolvedPoseCopiesOutWholeWhileCaptured) {
    CSkeleton skeleton(1);
    skeleton.CreateBones(36, 1.8f);
    constexpr int kCaptures = 300;
    // All positions are made equal and captured before the writer starts. Otherwise an early copy
    // would hold the rest pose, whose positions differ from bone to bone, and be counted as torn.
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) skeleton.bones[i]->position = CVector3();
    skeleton.SolvedPose()->CopyFromSkeleton(skeleton);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= kCaptures; ++k) {
            // The lock covers the writing of the positions and is released before the capture.
            // This thread is the only one that changes the bones, so they cannot move in between.
            skeleton.skeletonLock.Lock();
            for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
                skeleton.bones[i]->position = CVector3(static_cast<float>(k), 0, 0);
            }
            skeleton.skeletonLock.Unlock();
            skeleton.SolvedPose()->CopyFromSkeleton(skeleton);
        }
        done = true;
    });
    int copies = 0, torn = 0;
    CPose copy;
    // The second condition guarantees at least one copy even if the writer has finished before the
    // loop is first tested.
    while (!done || copies == 0) {
        skeleton.SolvedPose()->CopyTo(copy);
        ++copies;
        // Within one capture k every bone has x = k. A copy holding, say, 41 and 42 would mix two
        // captures.
        const float first = copy.Transform(0).position.x;
        for (int i = 1; i < copy.TransformCount(); ++i) {
            if (copy.Transform(i).position.x != first) ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(0, torn);
    // After the join no capture is under way, so this copy must be the last one, with x = 300 up
    // to the final bone at index 20.
    skeleton.SolvedPose()->CopyTo(copy);
    ASSERT_EQ(21, copy.TransformCount());
    EXPECT_EQ(static_cast<float>(kCaptures), copy.Transform(20).position.x);
    // The skeleton id and the parent ids have to travel with the transforms, so the copy can be
    // used without the skeleton.
    EXPECT_EQ(1, copy.SkeletonID());
    EXPECT_EQ(3, copy.ParentId(6));
}

}  // namespace
