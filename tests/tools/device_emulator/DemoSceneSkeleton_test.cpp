// The demo scene's walking subject as the program tracks it: the skeleton is
// made as the emulator's project makes it (from the subject's markers in the
// calibration pose), and the scene's markers (the free markers, the rigid
// body and the subject) go through the core's live frame at the scene's rate,
// each frame made from the cameras' frame of its number. The skeleton holds
// lock through the walk: every frame solved, every bone with markers
// tracked, the joints on the subject's.

#include "tools/device_emulator/DemoProject.h"
#include "tools/device_emulator/DemoScene.h"

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "mocapcore/TimeManager.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/ScopedLock.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/Subject.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

// Counts the frames the core's skeleton solver has handed on.
class SolveCounter {
public:
    explicit SolveCounter(cAppCore& core) : mCore(core) {
        core.ResidualMarkerListener()->SetOutputHook([this] {
            std::lock_guard<std::mutex> guard(mMutex);
            ++mSolves;
            mChanged.notify_all();
        });
    }
    ~SolveCounter() { mCore.ResidualMarkerListener()->SetOutputHook({}); }
    bool WaitFor(int count) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mChanged.wait_for(guard, std::chrono::seconds(30), [&] { return mSolves >= count; });
    }

private:
    cAppCore& mCore;
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mSolves = 0;
};

struct FrameFit {
    int trackedBones = 0;
    int bonesWithMarkers = 0;
    double worstJoint_m = 0.0;
    int worstBone = 0;
};

// The skeleton's joints against the subject's, for the bones that carry
// markers. The shoulders' and upper arms' joints are left out: the subject
// wears its shoulder markers on the upper arm, which the template fixes to
// the shoulder bone, so the skeleton's shoulder joints sit 5 cm off the
// subject's however well it is fitted.
FrameFit Measure(SkeletonSolver::CSkeleton& skeleton, const S::Subject& truth) {
    FrameFit fit;
    SkeletonSolver::ScopedLock guard(skeleton.skeletonLock);
    fit.trackedBones = skeleton.TrackedBoneCount(false);
    fit.bonesWithMarkers = skeleton.BonesWithMarkersCount(false);
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        const SkeletonSolver::CBone* bone = skeleton.bones[i];
        const int type = bone->typeId;
        if (bone->trackMarkers.GetSize() == 0 || type > S::kSubjectBoneCount) continue;
        if (type == 6 || type == 7 || type == 10 || type == 11) continue;
        const CVector3 joint = bone->WorldPosition();
        const double error = (Eigen::Vector3d(joint.x, joint.y, joint.z) - truth.Joint(type)).norm();
        if (error > fit.worstJoint_m) {
            fit.worstJoint_m = error;
            fit.worstBone = type;
        }
    }
    return fit;
}

struct Delivery {
    const char* name;
    // The time manager's live frame number when scene frame `frame` is
    // processed.
    std::function<int(int frame)> liveFrameNumber;
};

class DemoSceneSkeleton : public ::testing::TestWithParam<Delivery> {};

TEST_P(DemoSceneSkeleton, HoldsLockOnTheWalkingSubjectWithItsJointsOnTheSubjects) {
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    const E::EmulatorScene demo = E::MakeDemoEmulatorScene();
    const S::Scene& scene = *demo.scene;
    ASSERT_EQ(demo.walkers.size(), 1u);
    const S::WalkingSubject& walker = demo.walkers.front();
    ASSERT_TRUE(core->TimeManager()->SetFramePeriod(1.0 / scene.FrameRate()));
    ASSERT_NO_THROW(E::AddEmulatorSceneAssets(demo, *core));
    ASSERT_EQ(core->SkeletonCount(), 1);
    SkeletonSolver::CSkeleton& skeleton = *core->SkeletonAt(0);
    SkeletonSolver::CSkeletonSolver& solver = *core->SkeletonSolver();
    SolveCounter solves(*core);

    SyncGroup& group = *core->CameraGroupAt(0);
    const std::vector<double> diameters = scene.MarkerDiameters();
    // Five seconds: standing for the first, then walking round the circle.
    const int frames = static_cast<int>(5 * scene.FrameRate());
    int unsolved = 0, untracked = 0, off = 0, solved = 0;
    double worst = 0.0;
    std::string firstFault;
    for (int frame = 0; frame < frames; ++frame) {
        const double time = scene.FrameTime(frame);
        std::vector<TrackableFrameMarker> points;
        const std::vector<Eigen::Vector3d> positions = scene.MarkerPositions(time);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            TrackableFrameMarker point;
            point.x = static_cast<float>(positions[i].x());
            point.y = static_cast<float>(positions[i].y());
            point.z = static_cast<float>(positions[i].z());
            point.size = static_cast<float>(diameters[i]);
            // Reconstruction keeps a marker's number while it stays seen.
            point.pointFlags = static_cast<int>(i) + 1;
            points.push_back(point);
        }
        group.SetMarkers(points, 1000 + frame);
        const int counted = solver.FrameCounter();
        core->ProcessFrameGroup(GetParam().liveFrameNumber(frame));
        if (solver.FrameCounter() == counted) {
            ++unsolved;
            if (firstFault.empty()) firstFault = "frame " + std::to_string(frame) + " is not solved";
            continue;
        }
        ASSERT_TRUE(solves.WaitFor(++solved)) << "frame " << frame;

        const S::Subject truth(walker.templateCode, walker.dimensions, S::WalkPose(walker.walk, time));
        const FrameFit fit = Measure(skeleton, truth);
        worst = std::max(worst, fit.worstJoint_m);
        const bool tracked = fit.bonesWithMarkers > 0 && fit.trackedBones >= fit.bonesWithMarkers;
        const bool on = fit.worstJoint_m < 0.04;
        untracked += tracked ? 0 : 1;
        off += on ? 0 : 1;
        if ((!tracked || !on) && firstFault.empty()) {
            firstFault = "frame " + std::to_string(frame) + ": " + std::to_string(fit.trackedBones) + " of " +
                         std::to_string(fit.bonesWithMarkers) + " bones tracked, bone " +
                         std::to_string(fit.worstBone) + " " + std::to_string(fit.worstJoint_m) + " m off";
        }
    }
    EXPECT_EQ(unsolved, 0) << firstFault;
    EXPECT_EQ(untracked, 0) << firstFault;
    EXPECT_EQ(off, 0) << firstFault << "; worst joint " << worst << " m off";
}

// The time manager's live frame counts the host's ticks: under load it
// repeats a number for two frame groups and skips others.
const Delivery kDeliveries[] = {
    {"InStepWithTheCameras", [](int frame) { return frame; }},
    {"OnTheHostsClock", [](int frame) { return frame % 7 == 3 ? frame - 1 : frame % 11 == 5 ? frame + 2 : frame; }},
};

INSTANTIATE_TEST_SUITE_P(LiveFrames, DemoSceneSkeleton, ::testing::ValuesIn(kDeliveries),
                         [](const ::testing::TestParamInfo<Delivery>& info) { return std::string(info.param.name); });

}  // namespace
