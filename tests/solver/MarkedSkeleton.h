#pragma once

// A body skeleton with three track markers on every bone, and a way to pose a
// copy of it by known joint rotations and hand the resulting marker positions
// to another copy as this frame's assignments. Shared by the joint-chain
// adapter's tests and benchmark.

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace SkeletonSolver::testing {

// Three markers per body bone, off the joint and off the bone's axis, placed in
// the rest pose; joint settings as a fresh skeleton with markers has them.
inline std::unique_ptr<CSkeleton> MarkedSkeleton(int id = 3) {
    auto skeleton = std::make_unique<CSkeleton>(id);
    skeleton->SetName("Walker");
    skeleton->CreateBones(36, 1.8f);
    skeleton->bones[0]->position = skeleton->bones[0]->restOffset;
    skeleton->bones[0]->UpdateWorldMatrix(true);
    int number = 1;
    const CVector3 offsets[3] = {{0.06f, 0.03f, 0.02f}, {-0.05f, 0.08f, 0.04f}, {0.01f, 0.12f, -0.06f}};
    for (int i = 0; i < skeleton->bones.GetSize(); ++i) {
        CBone* bone = skeleton->bones[i];
        for (const CVector3& o : offsets) {
            CVector3 p = o;
            TransformPoint4x4InPlace(p, bone->worldMatrix);
            bone->AddTrackMarker(CMarker(number, static_cast<std::uint32_t>(number), 0, p), 0, false);
            ++number;
        }
    }
    skeleton->ResetJointSettings();
    return skeleton;
}

inline Quaternion AxisAngle(CVector3 axis, float degrees) {
    NormalizeVector3InPlace(axis);
    const float half = degrees * 3.1415927f / 360.0f;
    return Quaternion(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half),
                      std::cos(half));
}

// Poses truth: quaternion joints turn about a random axis by up to maxDegrees,
// single-axis joints about their own axis, the root moves; then every marker of
// solved that the pose shows is assigned at the truth's marker position.
inline void PoseAndObserve(CSkeleton& truth, CSkeleton& solved, std::mt19937& rng, float maxDegrees) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < truth.bones.GetSize(); ++i) {
        CBone* bone = truth.bones[i];
        const bool* dof = bone->jointSettings.rotationDof;
        const float degrees = maxDegrees * unit(rng);
        if (dof[0] && dof[1] && dof[2]) {
            bone->orientation = AxisAngle(CVector3(unit(rng), unit(rng), unit(rng)), degrees);
        } else if (dof[0] || dof[1] || dof[2]) {
            bone->orientation = AxisAngle(CVector3(dof[0] ? 1.0f : 0.0f, dof[1] ? 1.0f : 0.0f,
                                                   dof[2] ? 1.0f : 0.0f),
                                          degrees);
        }
    }
    CBone* root = truth.bones[0];
    root->position = CVector3(root->restOffset.x + 0.3f * unit(rng), root->restOffset.y + 0.05f * unit(rng),
                              root->restOffset.z + 0.3f * unit(rng));
    root->UpdateWorldMatrix(true);
    root->UpdateTrackMarkers(true);
    ScopedLock guard(solved.skeletonLock);
    for (int i = 0; i < truth.trackMarkers.GetSize(); ++i) {
        sAssignmentRecord& record = solved.trackMarkers[i]->current;
        record.assigned = true;
        record.frameMarkerId = i + 1;
        record.assignedPosition = truth.trackMarkers[i]->worldPosition;
    }
}

// Gives to the track markers of another copy of the same skeleton this frame's
// assignments of from's.
inline void CopyObservations(CSkeleton& from, CSkeleton& to) {
    ScopedLock fromGuard(from.skeletonLock);
    ScopedLock toGuard(to.skeletonLock);
    for (int i = 0; i < from.trackMarkers.GetSize() && i < to.trackMarkers.GetSize(); ++i) {
        to.trackMarkers[i]->current = from.trackMarkers[i]->current;
    }
}

}  // namespace SkeletonSolver::testing
