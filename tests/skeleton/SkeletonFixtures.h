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

}  // namespace SkeletonSolver::testing
