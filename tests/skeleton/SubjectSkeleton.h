#pragma once

// Skeletons made from synthetic subjects, for the solver's tests and
// benchmarks.

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "tools/synthetic_scene/Subject.h"

#include <memory>

namespace SkeletonSolver::testing {

inline CVector3 ToVector(const Eigen::Vector3d& v) {
    return CVector3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

// A body skeleton made from a subject in the calibration pose: bones on the
// subject's joints, one track marker per subject marker.
inline std::unique_ptr<CSkeleton> BodySkeletonOf(int id, const SyntheticScene::Subject& calibration) {
    auto skeleton = std::make_unique<CSkeleton>(id);
    skeleton->CreateBones(calibration.TemplateCode(), static_cast<float>(calibration.MeasuredHeight()));
    for (int i = 0; i < skeleton->bones.GetSize(); ++i) {
        CBone* bone = skeleton->bones[i];
        const Eigen::Vector3d joint = calibration.Joint(bone->typeId);
        const Eigen::Vector3d parent =
            bone->parent != nullptr ? calibration.Joint(bone->parent->typeId) : Eigen::Vector3d::Zero();
        bone->restOffset = ToVector(joint - parent);
        bone->position = bone->restOffset;
    }
    skeleton->bones[0]->UpdateWorldMatrix(true);
    for (const auto& m : calibration.Markers()) {
        CBone* bone = skeleton->bones.FindBoneExact(m.bone);
        if (bone != nullptr) bone->AddTrackMarker(CMarker(m.number, 0, 0, ToVector(m.position)), 0, false);
    }
    skeleton->ResetToRestPose();
    skeleton->solvedPose.InitFromSkeleton(*skeleton);
    return skeleton;
}

}  // namespace SkeletonSolver::testing
