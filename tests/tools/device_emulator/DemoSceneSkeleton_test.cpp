// The demo scene's walking subject as the program tracks it from what the
// emulated cameras send: the skeleton is made as the emulator's project makes
// it (from the subject's markers in the calibration pose), and each frame
// holds the scene's markers that the cameras see apart, as reconstruction
// finds them. A camera in precision mode (the program's default) sends every
// run of lit pixels, so a marker whose spot touches another's is one object
// there with a centroid on neither. The skeleton holds lock through the walk:
// every frame solved, every bone with markers tracked, the joints on the
// subject's.

#include "tools/device_emulator/DemoProject.h"
#include "tools/device_emulator/DemoScene.h"
#include "tools/device_emulator/FramePackets.h"
#include "tools/device_emulator/SceneCameras.h"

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
#include <cmath>
#include <condition_variable>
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

// Which object of a camera's image each spot lies in: objects are the
// 8-connected regions of lit pixels of the image the emulator draws; a spot
// is in the object holding its centre's pixel. Spots that share an object
// share its number.
class SpotObjects {
public:
    SpotObjects(int width, int height) : mWidth(width), mHeight(height), mRegion(std::size_t(width) * height, -1) {}

    std::vector<int> Of(const std::vector<E::Blob>& spots) {
        const E::Bytes image = E::RenderImage(spots, mWidth, mHeight);
        std::vector<int> object(spots.size(), -1);
        for (std::size_t s = 0; s < spots.size(); ++s) {
            const int x = static_cast<int>(std::lround(spots[s].x)), y = static_cast<int>(std::lround(spots[s].y));
            if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) continue;
            const std::size_t at = std::size_t(y) * mWidth + x;
            if (image[at] == 0) continue;
            if (mRegion[at] < 0) Fill(image, at, static_cast<int>(s));
            object[s] = mRegion[at];
        }
        for (std::size_t at : mFilled) mRegion[at] = -1;
        mFilled.clear();
        return object;
    }

private:
    void Fill(const E::Bytes& image, std::size_t start, int id) {
        std::vector<std::size_t> open{start};
        mRegion[start] = id;
        mFilled.push_back(start);
        while (!open.empty()) {
            const std::size_t at = open.back();
            open.pop_back();
            const int x = static_cast<int>(at % mWidth), y = static_cast<int>(at / mWidth);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mWidth || ny >= mHeight) continue;
                    const std::size_t next = std::size_t(ny) * mWidth + nx;
                    if (image[next] == 0 || mRegion[next] >= 0) continue;
                    mRegion[next] = id;
                    mFilled.push_back(next);
                    open.push_back(next);
                }
        }
    }

    int mWidth, mHeight;
    std::vector<int> mRegion;
    std::vector<std::size_t> mFilled;
};

// The scene's markers of a frame that reconstruction finds: those that at
// least two cameras see as an object of their own.
std::vector<int> MarkersSeenApart(const S::Scene& scene, int frame, float minimumRadius_px, SpotObjects& objects) {
    std::vector<int> views(scene.MarkerDiameters().size(), 0);
    for (int c = 0; c < static_cast<int>(scene.Cameras().size()); ++c) {
        // One spot per object of the camera's frame, in the same order.
        const S::CameraFrame seen = scene.CameraFrameAt(frame, c);
        const std::vector<E::Blob> spots = E::SceneBlobs(scene, c, frame, {}, minimumRadius_px);
        EXPECT_EQ(seen.objects.size(), spots.size());
        const std::vector<int> object = objects.Of(spots);
        for (std::size_t s = 0; s < spots.size() && s < seen.objects.size(); ++s) {
            if (object[s] < 0 || seen.objects[s].marker < 0) continue;
            const bool alone = std::count(object.begin(), object.end(), object[s]) == 1;
            if (alone) ++views[std::size_t(seen.objects[s].marker)];
        }
    }
    std::vector<int> found;
    for (std::size_t m = 0; m < views.size(); ++m)
        if (views[m] >= 2) found.push_back(static_cast<int>(m));
    return found;
}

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

// The walker's skeleton solved from the markers the emulated cameras see
// apart in frames first to last; frames before checkedFrom are solved but not
// judged. Without walkerStops the walker never stands still after its first
// second.
void TrackWalker(int first, int last, int checkedFrom, bool walkerStops = true) {
    SCOPED_TRACE("frames " + std::to_string(first) + " to " + std::to_string(last) + (walkerStops ? "" : ", no stops"));
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    E::EmulatorSceneOptions options;
    options.walkerStops = walkerStops;
    const E::EmulatorScene demo = E::MakeDemoEmulatorScene(options);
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
    const S::Intrinsics& lens = scene.Cameras().front().GetIntrinsics();
    SpotObjects objects(lens.width, lens.height);
    int unsolved = 0, untracked = 0, off = 0, solved = 0;
    double worst = 0.0;
    std::string firstFault;
    for (int frame = first; frame <= last; ++frame) {
        const double time = scene.FrameTime(frame);
        std::vector<TrackableFrameMarker> points;
        const std::vector<Eigen::Vector3d> positions = scene.MarkerPositions(time);
        for (int m : MarkersSeenApart(scene, frame, demo.minimumSpotRadius_px, objects)) {
            TrackableFrameMarker point;
            point.x = static_cast<float>(positions[std::size_t(m)].x());
            point.y = static_cast<float>(positions[std::size_t(m)].y());
            point.z = static_cast<float>(positions[std::size_t(m)].z());
            point.size = static_cast<float>(diameters[std::size_t(m)]);
            // Reconstruction keeps a marker's number while it stays seen.
            point.pointFlags = m + 1;
            points.push_back(point);
        }
        group.SetMarkers(points);
        const int counted = solver.FrameCounter();
        core->ProcessFrameGroup(frame);
        if (solver.FrameCounter() == counted) {
            ++unsolved;
            if (firstFault.empty()) firstFault = "frame " + std::to_string(frame) + " is not solved";
            continue;
        }
        ASSERT_TRUE(solves.WaitFor(++solved)) << "frame " << frame;
        if (frame < checkedFrom) continue;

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

// Five seconds: standing for the first, then walking round the circle.
TEST(DemoSceneSkeleton, HoldsLockOnTheWalkingSubjectFromTheMarkersTheCamerasSeeApart) { TrackWalker(0, 499, 0); }

// First seen mid-walk (as in the program, which opens the emulator's project
// seconds after the emulator started), the skeleton can take hold of the
// wrong markers; the walker's next stop in the calibration pose (11 to 13 s)
// lets it take hold again, and it stays on through the walk that follows.
TEST(DemoSceneSkeleton, AWrongHoldTakenMidWalkLetsGoAtTheNextStop) { TrackWalker(350, 2000, 1400); }

// First seen mid-walk at these frames, the skeleton took hold of the wrong
// markers (a right arm on the left arm's markers across the chest, or a hip
// on a hand's) and kept them for as long as the subject walked. It takes the
// right hold while the subject walks on, without a stop: judged from 3 s
// after it first saw the subject, for 3 s.
TEST(DemoSceneSkeleton, FirstSeenMidWalkTakesTheRightHoldWithoutAStop) {
    for (const int first : {220, 1060, 1960}) TrackWalker(first, first + 600, first + 300, false);
}

}  // namespace
