/*
 * Runs a cAppCore on test cameras, first to check the bookkeeping of cameras and sync groups, then
 * to follow live frames to the modules. LivePipeline injects synthetic scene frames into the
 * devices and calls ProcessPendingFrames; the group reconstructs them, and FrameWatcher, a module
 * the core makes through WatcherSource, stores the markers and wakes the test. The stored frames
 * are shared between threads and guarded by the watcher's mutex. The tests wait on the watcher
 * before they compare its markers with the scene's true positions.
 */
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// A module that keeps the marker records of every processed frame and wakes
// the test: the live pipeline's output as the modules see it.
class FrameWatcher : public cApplicationModule {
public:
    // The core makes the module itself, so the constructor publishes the pointer here for the test
    // to find.
    static FrameWatcher* sLatest;
    FrameWatcher() { sLatest = this; }
    ~FrameWatcher() override {
        // Cleared only by the watcher it points to, so the end of an older one does not wipe out a
        // newer one.
        if (sLatest == this) sLatest = nullptr;
    }
    int ModuleType() override { return 900; }
    // Can run on a worker thread while the test reads, so the list is copied under the lock.
    void OnFrame(double, int, cFrameMarkerList& markers) override {
        std::lock_guard<std::mutex> guard(mutex);
        frames.push_back(markers);
        changed.notify_all();
    }
    // Waits for the total number of frames since the watcher was made, not for that many more:
    // after one frame, the next wait must ask for 2. A frame that came before the call counts too,
    // so none is missed. Returns false after 20 seconds.
    bool WaitForFrames(std::size_t count) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<cFrameMarkerList> frames;
};
FrameWatcher* FrameWatcher::sLatest = nullptr;

class WatcherSource : public cModuleSource {
public:
    WatcherSource() : cModuleSource("cModuleHistory") {}
    cApplicationModule* CreateModule() override { return new FrameWatcher(); }
};
// Built before main runs the tests, so the source exists when a fixture makes its core. It is not
// deleted, so it outlives each of those cores.
cModuleSource* const kWatcherSource = new WatcherSource();

class CoreFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the core goes before the camera manager.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};

    // A camera of the given revision and bus added through the core.
    TrackerCamera* AddCamera(int serial, bool ethernet, int revision = 11) {
        return core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, revision, ethernet), true);
    }
    // The cast is unchecked and holds only for cameras made by AddCamera, whose devices are
    // AppTestCamera objects.
    TarvexTest::AppTestCamera& Device(TrackerCamera* camera) {
        return *static_cast<TarvexTest::AppTestCamera*>(camera->Device());
    }
};

// ---- device management and group choice ----

TEST_F(CoreFixture, NewCamerasArePlacedAlongXAvoidingTakenPlaces) {
    // Places go outwards in steps of 0.4, the minus side first: camera 3 is the first at the
    // second step, so it stands at -2 * 0.4 = -0.8.
    const float expected[] = {0.0f, -0.4f, 0.4f, -0.8f, 0.8f};
    for (int i = 0; i < 5; ++i) {
        TrackerCamera* camera = AddCamera(100 + i, true);
        ASSERT_NE(camera, nullptr);
        EXPECT_FLOAT_EQ(camera->Calibration().position[0], expected[i]) << "camera " << i;
    }
    EXPECT_EQ(core->CameraCount(), 5);
}

TEST_F(CoreFixture, CameraJoinsAGroupOfItsBusOrANewOne) {
    ASSERT_EQ(core->CameraGroupCount(), 2);
    TrackerCamera* ethernet = AddCamera(1, true);
    EXPECT_EQ(ethernet->Group(), core->CameraGroupAt(0));
    // The kind follows the cameras in the group: 2 with an Ethernet camera, and 0 again once the
    // group is emptied, as MovingCamerasBetweenGroups shows.
    EXPECT_EQ(core->CameraGroupAt(0)->InterfaceKind(), 2);
    EXPECT_EQ(core->CameraGroupAt(0)->GetSettings().cameraColor, 0xC89632u);
    // A USB camera does not fit the current (Ethernet) group: it takes the
    // first group of its kind, here none, so a new group is made.
    TrackerCamera* usb = AddCamera(2, false);
    // Group 1 has no camera, yet the USB camera does not go there but into a third group at index
    // 2.
    EXPECT_EQ(core->CameraGroupCount(), 3);
    EXPECT_EQ(usb->Group(), core->CameraGroupAt(2));
    EXPECT_EQ(core->CameraGroupAt(2)->GetSettings().cameraColor, 0xFF0099FFu);
    TrackerCamera* secondUsb = AddCamera(3, false);
    EXPECT_EQ(secondUsb->Group(), core->CameraGroupAt(2));
    EXPECT_EQ(core->CameraGroupCount(), 3);
}

TEST_F(CoreFixture, RemovingACameraClosesTheGapAndLeavesItsGroup) {
    TrackerCamera* a = AddCamera(1, true);
    AddCamera(2, true);
    TrackerCamera* c = AddCamera(3, true);
    SyncGroup* group = a->Group();
    // The two lists close the gap differently. From a, b, c the core's list becomes b, c, while
    // the group's becomes c, b, so an index into one is no index into the other.
    core->RemoveCamera(0, true);
    EXPECT_EQ(core->CameraCount(), 2);
    EXPECT_EQ(core->CameraAt(1), c);
    // The group moves its last camera into the freed place.
    EXPECT_EQ(group->CameraCount(), 2);
    EXPECT_EQ(group->Camera(0), c);
    EXPECT_EQ(core->CameraBySerial(1), nullptr);
    core->RemoveCamera(7, true);  // out of range: nothing
    EXPECT_EQ(core->CameraCount(), 2);
}

// ---- group management ----

TEST_F(CoreFixture, GroupTableLimitsAndRemoval) {
    while (core->CameraGroupCount() < 16) ASSERT_NE(core->AddCameraGroup(nullptr), nullptr);
    // Counted with the table already full at 16 groups, to show that a refused group leaves no
    // track behind in the timeline.
    cTimeline* timeline = core->TakeManager()->CurrentTake()->Timeline();
    const int tracks = timeline->TrackCount();
    EXPECT_EQ(core->AddCameraGroup(nullptr), nullptr);
    EXPECT_EQ(timeline->TrackCount(), tracks);

    core->DeleteCameraGroups();
    core->AddCameraGroup(nullptr);
    // Without the force flag the last group stays. With it the table becomes empty, and the
    // current group is then null, which callers must expect.
    core->RemoveCameraGroup(core->CameraGroupAt(0), false);
    EXPECT_EQ(core->CameraGroupCount(), 1);
    core->RemoveCameraGroup(core->CameraGroupAt(0), true);
    EXPECT_EQ(core->CameraGroupCount(), 0);
    EXPECT_EQ(core->CurrentCameraGroup(), nullptr);
}

TEST_F(CoreFixture, RemovingGroupZeroKeepsTheCurrentGroupCurrent) {
    core->AddCameraGroup(nullptr);
    // The last group moves into the freed place: A, B, C becomes C, B. The current index must
    // follow its group from 2 to 0, or another group would silently become current.
    SyncGroup* third = core->CameraGroupAt(2);
    core->SetCurrentCameraGroup(2);
    core->RemoveCameraGroup(core->CameraGroupAt(0), false);
    EXPECT_EQ(core->CameraGroupAt(0), third);
    EXPECT_EQ(core->CurrentCameraGroupIndex(), 0);
    EXPECT_EQ(core->CurrentCameraGroup(), third);
}

TEST_F(CoreFixture, ForcedRemovalOfTheCurrentLastGroupLeavesAValidCurrentGroup) {
    // Index 1 is both current and last, so after the removal it would point past the only group
    // left; the current index falls back to 0.
    core->SetCurrentCameraGroup(1);
    core->RemoveCameraGroup(core->CameraGroupAt(1), true);
    EXPECT_EQ(core->CameraGroupCount(), 1);
    EXPECT_EQ(core->CurrentCameraGroupIndex(), 0);
    EXPECT_NE(core->CurrentCameraGroup(), nullptr);
}

TEST_F(CoreFixture, MovingCamerasBetweenGroups) {
    TrackerCamera* camera = AddCamera(1, true);
    SyncGroup* home = camera->Group();
    core->MoveCameraToGroup(camera, 0);  // its own group: nothing
    EXPECT_EQ(camera->Group(), home);
    try {
        // The table holds at most 16 groups, so index 16 is out of range however many exist.
        core->MoveCameraToGroup(camera, 16);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to move camera to sync group (sync group out of range)");
    }
    core->MoveCameraToGroup(camera, 1);
    EXPECT_EQ(camera->Group(), core->CameraGroupAt(1));
    EXPECT_EQ(home->CameraCount(), 0);
    EXPECT_EQ(home->InterfaceKind(), 0);
}

TEST_F(CoreFixture, CaptureVolumeToggleCapsTheOverlapAtTheCameraCount) {
    AddCamera(1, true);
    AddCamera(2, true);
    core->ToggleCaptureVolumeDisplay();
    // Two cameras were added, so the overlap comes out as 2: no point can be seen by more cameras
    // than there are.
    EXPECT_DOUBLE_EQ(core->CameraGroupAt(0)->GetSettings().cameraOverlap, 2.0);
    EXPECT_TRUE(core->IsCaptureVolumeShown(0));
    EXPECT_TRUE(core->IsCaptureVolumeShown(-1));
    core->ToggleCaptureVolumeDisplay();
    EXPECT_FALSE(core->IsCaptureVolumeShown(-1));
}

// ---- the live pipeline ----

// Six calibrated cameras around a volume with moving markers; every frame goes
// through the synchroniser, the group's reconstruction (with either engine,
// on the group's thread or the frame worker) and the core's frame processing
// into the modules' marker records.
class LivePipeline : public CoreFixture, public ::testing::WithParamInterface<std::tuple<bool, int>> {
protected:
    SyntheticScene::Scene scene{11, 100.0};
    // Kept in the order of the scene's cameras, so that devices[c] takes frames[c].
    std::vector<TarvexTest::AppTestCamera*> devices;

    void SetUp() override {
        // The cameras stand 60 degrees apart on a circle of radius 4 at height 2.5, and all face
        // this point. Camera 1, for example, is at about (2, 2.5, 3.46).
        const Eigen::Vector3d target(0, 1, 0);
        for (int i = 0; i < 6; ++i) {
            const double angle = 2 * M_PI * i / 6;
            scene.AddCamera(SyntheticScene::SyntheticCamera(
                2000 + i, SyntheticScene::Intrinsics::Typical(SyntheticScene::LensModel::Polynomial),
                Eigen::Vector3d(4 * std::cos(angle), 2.5, 4 * std::sin(angle)), target));
        }
        scene.AddRandomMarkers(12, target, Eigen::Vector3d(1.0, 0.6, 1.0), 0.15);
        core->SetGroupThreadingEnabled(std::get<0>(GetParam()));
        for (const SyntheticScene::SyntheticCamera& sceneCamera : scene.Cameras()) {
            TrackerCamera* camera = AddCamera(sceneCamera.Serial(), true);
            ASSERT_NE(camera, nullptr);
            // Replaces the place along x that the core gave the new camera; without the scene's
            // own model the rays would not meet at the markers.
            camera->SetCameraModel(sceneCamera.Model());
            devices.push_back(&Device(camera));
        }
        SyncGroup* group = core->CameraGroupAt(0);
        ASSERT_EQ(group->CameraCount(), 6);
        // This is a copy: the edits have no effect until ApplySettings hands it back.
        SyncGroupSettings settings = group->GetSettings();
        settings.enabled = 1;
        settings.engine = std::get<1>(GetParam());
        group->ApplySettings(settings);
        ASSERT_TRUE(group->HasReconstruction());
    }
};

TEST_P(LivePipeline, LiveMarkersHoldEverySceneMarkerWithinAMillimetre) {
    FrameWatcher* watcher = FrameWatcher::sLatest;
    ASSERT_NE(watcher, nullptr);
    constexpr int kFrames = 30;
    for (int f = 0; f < kFrames; ++f) {
        // One frame per camera. All six are injected before the core is asked to process them, so
        // the group can form a complete set.
        const std::vector<SyntheticScene::CameraFrame> frames = scene.Frame(f);
        for (std::size_t c = 0; c < frames.size(); ++c)
            TarvexTest::InjectSceneFrame(*devices[c], frames[c], f, scene.FrameTime(f));
        core->ProcessPendingFrames(true, true);
        // Waiting for f + 1 frames keeps the pipeline in step with the loop, so that the last
        // stored frame is the one just injected.
        ASSERT_TRUE(watcher->WaitForFrames(f + 1)) << "frame " << f;

        // Held while the reference below is in use, since a push_back on another thread could move
        // the vector's contents.
        std::lock_guard<std::mutex> guard(watcher->mutex);
        const cFrameMarkerList& markers = watcher->frames.back();
        const std::vector<Eigen::Vector3d> truth = scene.MarkerPositions(scene.FrameTime(f));
        EXPECT_EQ(markers.size(), truth.size()) << "frame " << f;
        for (const Eigen::Vector3d& point : truth) {
            // Starts far above the limit, so an empty marker list fails. Together with the equal
            // counts, a near match for each true point leaves no room for extra markers.
            double best = 1e9;
            for (const cFrameMarker& marker : markers)
                best = std::min(best, (Eigen::Vector3d(marker.x, marker.y, marker.z) - point).norm());
            EXPECT_LT(best, 0.001) << "frame " << f;
        }
    }
    const cAppCoreStatistics statistics = core->Statistics();
    EXPECT_GT(core->CameraGroupAt(0)->MarkerCount(), 0);
    // The chosen engine made them: the second labels its tracks, the first
    // leaves the label empty.
    TrackableFrameMarker first;
    ASSERT_TRUE(core->CameraGroupAt(0)->Marker(0, first));
    EXPECT_EQ(first.label.IsZero(), std::get<1>(GetParam()) == 1);
    EXPECT_GE(statistics.objectTotal, 12);

    // The last frame's rays: each from a camera, those of a marker ending at it.
    SyncGroup* group = core->CameraGroupAt(0);
    std::vector<SyncGroupRay> rays;
    group->Rays(rays);
    const std::vector<TrackableFrameMarker> markers = group->Markers();
    int tracked = 0;
    for (const SyncGroupRay& ray : rays) {
        const Eigen::Vector3d origin(ray.origin[0], ray.origin[1], ray.origin[2]);
        double nearestCamera = 1e9;
        for (const SyntheticScene::SyntheticCamera& camera : scene.Cameras())
            nearestCamera = std::min(nearestCamera, (camera.Position() - origin).norm());
        EXPECT_LT(nearestCamera, 1e-3);
        // The end point below is origin + length * direction, which is right only for a direction
        // of unit length.
        EXPECT_NEAR(1.0, Eigen::Vector3d(ray.direction[0], ray.direction[1], ray.direction[2]).norm(), 1e-4);
        // A ray whose ID has nothing in its upper 16 bits is not tied to a marker and has no end
        // to check: 0x00010002 gives 1 and is checked, 0x00000005 gives 0 and is skipped. The
        // unsigned cast makes the shift fill with zeros.
        if ((static_cast<std::uint32_t>(ray.markerId) >> 16) == 0) continue;
        ++tracked;
        const Eigen::Vector3d end = origin + ray.length * Eigen::Vector3d(ray.direction[0], ray.direction[1],
                                                                          ray.direction[2]);
        double nearestMarker = 1e9;
        for (const TrackableFrameMarker& marker : markers)
            nearestMarker = std::min(nearestMarker, (Eigen::Vector3d(marker.x, marker.y, marker.z) - end).norm());
        EXPECT_LT(nearestMarker, 0.005);
    }
    // A position needs rays from at least two cameras, so 12 markers need 24 tied rays or more.
    EXPECT_GE(tracked, 2 * static_cast<int>(markers.size()));
}

// Paused data: no new frame group comes, the group's settings change, and
// the group reconstructs its last frame again only once it is asked to.
TEST_P(LivePipeline, AnIdleGroupReconstructsItsLastFrameAgainWhenAsked) {
    FrameWatcher* watcher = FrameWatcher::sLatest;
    ASSERT_NE(watcher, nullptr);
    const std::vector<SyntheticScene::CameraFrame> frames = scene.Frame(0);
    for (std::size_t c = 0; c < frames.size(); ++c)
        TarvexTest::InjectSceneFrame(*devices[c], frames[c], 0, scene.FrameTime(0));
    core->ProcessPendingFrames(true, true);
    ASSERT_TRUE(watcher->WaitForFrames(1));
    SyncGroup* group = core->CameraGroupAt(0);
    const std::vector<Eigen::Vector3d> truth = scene.MarkerPositions(scene.FrameTime(0));
    ASSERT_EQ(group->MarkerCount(), static_cast<int>(truth.size()));

    // Only the half x > 0 of the volume is reconstructed from now on.
    SyncGroupSettings settings = group->GetSettings();
    settings.boundReconstruction = 1;
    settings.bounds[0] = 0.0;
    group->ApplySettings(settings);
    core->ProcessPendingFrames(true, true);
    // New settings alone do not touch the old result: no frame came and no refresh was asked for,
    // so the full count stands.
    EXPECT_EQ(group->MarkerCount(), static_cast<int>(truth.size()));

    group->RequestRefresh();
    core->ProcessPendingFrames(true, true);
    // The second frame in total, made from the old camera data by the refresh. The request must be
    // used up by it, or the group would go on repeating the frame.
    ASSERT_TRUE(watcher->WaitForFrames(2));
    EXPECT_FALSE(group->RefreshRequested());
    cFrameMarkerList markers;
    {
        // Copied out under the lock, so the checks below can run without holding it.
        std::lock_guard<std::mutex> guard(watcher->mutex);
        markers = watcher->frames.back();
    }
    int inside = 0;
    for (const Eigen::Vector3d& point : truth) {
        // Close to the plane x = 0 a small error decides on which side a marker is reconstructed,
        // so points under 5 mm are not looked for.
        if (point.x() < 0.005) continue;
        ++inside;
        double best = 1e9;
        for (const cFrameMarker& marker : markers)
            best = std::min(best, (Eigen::Vector3d(marker.x, marker.y, marker.z) - point).norm());
        EXPECT_LT(best, 0.001) << point.transpose();
    }
    // The bound must really split the markers. With none or all of them inside, the counts below
    // would prove nothing.
    ASSERT_GT(inside, 0);
    ASSERT_LT(inside, static_cast<int>(truth.size()));
    EXPECT_EQ(static_cast<int>(markers.size()), inside);
    for (const cFrameMarker& marker : markers) EXPECT_GT(marker.x, 0.0f);
    // The live markers that the 3-D view draws are the new ones (the frame
    // lists them once the group's worker has left the core's live frame,
    // which the modules saw from inside it).
    core->FrameMarkers();
    const MoCapCore::MarkerHandle live = core->ActiveMarkerList()->CurrentMarkers();
    ASSERT_TRUE(live);
    EXPECT_EQ(static_cast<int>(live->size()), inside);
}

// Two threading modes times two engines make four runs of each test, with names such as
// GroupThreadsEngine2.
INSTANTIATE_TEST_SUITE_P(ThreadingAndEngine, LivePipeline,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "GroupThreads" : "FrameWorker") +
                                    "Engine" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
