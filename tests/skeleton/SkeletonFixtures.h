#pragma once

// Skeleton fixtures for the skeleton-model tests: random poses with a fixed
// seed, marker placement on bones and matrix comparison.

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace SkeletonSolver::testing {

inline Quaternion RandomRotation(std::mt19937& rng, float maxAngle = 3.0f) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    CVector3 axis(unit(rng), unit(rng), unit(rng));
    NormalizeVector3InPlace(axis);
    const float angle = maxAngle * unit(rng);
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

// Gives every bone a random orientation and the root a random position, then
// rebuilds the world matrices and the markers.
inline void RandomPose(CSkeleton& skeleton, std::mt19937& rng) {
    std::uniform_real_distribution<float> offset(-1.0f, 1.0f);
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        CBone* bone = skeleton.bones[i];
        bone->orientation = RandomRotation(rng);
        if (bone->parent == nullptr) bone->position = CVector3(offset(rng), 1.0f + offset(rng), offset(rng));
    }
    skeleton.bones[0]->UpdateWorldMatrix(true);
    skeleton.bones[0]->UpdateTrackMarkers(true);
}

inline void ExpectMatrixNear(const float* expected, const float* actual, float tolerance) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(expected[k], actual[k], tolerance) << "element " << k;
}

inline void ExpectNear(const CVector3& expected, const CVector3& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline bool SameJointSettings(const JointSettings& a, const JointSettings& b) {
    for (int k = 0; k < 3; ++k) {
        if (a.translationDof[k] != b.translationDof[k] || a.rotationDof[k] != b.rotationDof[k] ||
            a.translationStiffness[k] != b.translationStiffness[k]) {
            return false;
        }
    }
    return a.rotationStiffness == b.rotationStiffness && a.lengthDof == b.lengthDof &&
           a.lengthAxis.x == b.lengthAxis.x && a.lengthAxis.y == b.lengthAxis.y &&
           a.lengthAxis.z == b.lengthAxis.z && a.lengthStiffness == b.lengthStiffness &&
           a.extraFlag == b.extraFlag && a.extraValue == b.extraValue &&
           a.segmentScaleCompensate == b.segmentScaleCompensate;
}

// A frame marker with the given id at a world position.
inline CMarker MarkerAt(int id, const CVector3& position) {
    return CMarker(id, static_cast<std::uint32_t>(100 + id), 0, position);
}

// A point near the bone's joint, in the world.
inline CVector3 NearJoint(const CBone& bone, float dx, float dy, float dz) {
    CVector3 p(dx, dy, dz);
    TransformPoint4x4InPlace(p, bone.worldMatrix);
    return p;
}

// A skeleton with own markers on several bones and borrowed markers on the hip
// (standing for the chest's first marker, a bone created later) and the chest.
inline void AddMarkers(CSkeleton& skeleton) {
    int id = 1;
    for (int type : {1, 3, 5, 8, 9, 15, 25}) {
        CBone* bone = skeleton.bones.FindBoneExact(type);
        if (bone == nullptr) continue;
        for (int k = 0; k < 3; ++k) {
            bone->AddTrackMarker(MarkerAt(id++, NearJoint(*bone, 0.05f * k, 0.03f, 0.04f - 0.02f * k)),
                                 k % 3, false);
        }
    }
    CBone* hip = skeleton.bones.FindBoneExact(1);
    CBone* chest = skeleton.bones.FindBoneExact(3);
    if (hip == nullptr || chest == nullptr) return;
    hip->AddTrackMarker(MarkerAt(4, chest->trackMarkers[0]->worldPosition), 0, true);
    chest->AddTrackMarker(MarkerAt(1, hip->trackMarkers[0]->worldPosition), 0, true);
    // The hip's borrowed marker was added before the chest had markers in a
    // real session; link it as a template would after the fact.
    hip->borrowedMarkers[0]->link = chest->trackMarkers[0];
}

// A finger-template skeleton (59) of 1.8 m in its rest pose, whose bones the
// tests give markers at offsets in the bone's frame.
class BoneFixture : public ::testing::Test {
protected:
    void SetUp() override { skeleton.CreateBones(59, 1.8f); }

    CBone* Bone(int type) { return skeleton.bones.FindBoneExact(type); }

    void AddMarkers(CBone* bone, std::initializer_list<CVector3> offsets) {
        for (const CVector3& o : offsets) {
            CVector3 world = o;
            TransformPoint4x4InPlace(world, bone->worldMatrix);
            bone->AddTrackMarker(MarkerAt(nextId++, world), 0, false);
        }
    }

    CSkeleton skeleton{1};
    int nextId = 1;
};

}  // namespace SkeletonSolver::testing
