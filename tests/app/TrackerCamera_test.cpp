/*
 * Drives single TrackerCamera objects through a real cAppCore, with emulated devices in place of
 * hardware, and checks what reaches the device, the listener and the camera's stored state.
 * Settings go in through the camera and are read back from its device. Frames are either built by
 * the fixture and given straight to ProcessFrame, or injected into the device, fetched with
 * NextFrame and then processed. Where a test fetches frames itself, it first detaches the camera
 * from its group or disables it, so that the synchroniser does not take them.
 */
#include "app/cameras/TrackerCamera.h"

#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/cModuleLinearWand.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/camera/modules/SingleCameraScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Constructed at namespace scope, so it exists before the first test body runs and lasts until the
// program ends.
const TarvexTest::AppTestEnvironment kEnvironment;

// Counts device list notifications, so a test can tell one announcement from one per frame. The
// counter is atomic, which lets a notification from another thread be counted while the test reads
// it.
class CountingListener : public cAppCoreListener {
public:
    void OnDeviceListChanged() override { ++deviceList; }
    std::atomic<int> deviceList{0};
};

// Owns the core and the hand-made frames, and gives the tests their two ways of adding input:
// Rescanned for cameras and Feed for frames. The order of the members matters: they are destroyed
// from last to first, so the core goes before the frames, and the camera manager goes last.
class TrackerCameraTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;  // outlive the cameras that hold them
    // Keep this the last member: its destruction must come while the frames and the manager still
    // exist.
    std::unique_ptr<cAppCore> core{new cAppCore()};

    // Hands camera an object frame of the scene frame's first `objects`.
    void Feed(TrackerCamera* camera, const SyntheticScene::CameraFrame& scene, int objects = 99) {
        // Each frame has its own allocation, so the pointer a camera holds stays valid when the
        // vector grows and moves its elements.
        frames.push_back(std::make_unique<CameraLibrary::Frame>());
        CameraLibrary::Frame& frame = *frames.back();
        frame.SetCorrupt(false);
        frame.SetFrameType(2);
        // The default of 99 passes the whole scene frame when it has fewer objects. A smaller
        // limit hides the rest: with three markers and a limit of 2, the third is never delivered.
        const int count = std::min(objects, static_cast<int>(scene.objects.size()));
        frame.SetObjectCount(count);
        for (int i = 0; i < count; ++i)
            frame.Object(i)->SetCentroid(static_cast<float>(scene.objects[i].x), static_cast<float>(scene.objects[i].y),
                                         static_cast<float>(scene.objects[i].area), 256);
        // One reference goes to the camera with the frame, as with a frame from NextFrame. The
        // second keeps the count above zero after the camera lets go, since the vector deletes the
        // frame.
        frame.AddRef();
        frame.AddRef();  // the test's own reference: the frame is not pooled
        camera->ProcessFrame(&frame);
    }

    // A camera placed in its group first, then given its start-up settings,
    // as the device rescan does.
    TrackerCamera* Rescanned(int serial, int revision, int exposure) {
        auto* device = new TarvexTest::AppTestCamera(serial, revision, true);
        // Set before the camera joins, so that the result shows whether start-up replaced it: in
        // the first test 99 becomes 40, while the revision 21 camera keeps its 77.
        device->SetExposure(exposure);
        auto* camera = new TrackerCamera(*core, device);
        // Joining comes before ApplyStartupSettings because the values to copy are those of the
        // cameras already in the core; in the other order there would be no peers to look at.
        core->AddCamera(camera, true);
        camera->ApplyStartupSettings();
        return camera;
    }
    // The cast is unchecked. It holds because the cameras in these tests are all built on an
    // AppTestCamera; a camera with another device type must not be passed here.
    TarvexTest::AppTestCamera& Device(TrackerCamera* camera) {
        return *static_cast<TarvexTest::AppTestCamera*>(camera->Device());
    }
};

TEST_F(TrackerCameraTest, StartupSettingsTakeThePeersMostCommonValue) {
    Rescanned(1, 11, 40);
    Rescanned(2, 11, 50);
    EXPECT_EQ(Rescanned(3, 11, 99)->Device()->Exposure(), 40);  // 40, 50: the first wins
    EXPECT_EQ(Rescanned(4, 11, 99)->Device()->Exposure(), 40);  // 40, 50, 40
    // Another revision is no peer: it keeps its own exposure.
    EXPECT_EQ(Rescanned(5, 21, 77)->Device()->Exposure(), 77);
}

TEST_F(TrackerCameraTest, MostCommonAmongPeersOfTheSameGroup) {
    Rescanned(1, 11, 40);
    // The exposure is set again after start-up, which may have replaced it with a peer's. The
    // fourth camera then finds 40, 50 and 50, and must take 50 although 40 comes first.
    Rescanned(2, 11, 50)->Device()->SetExposure(50);
    Rescanned(3, 11, 50)->Device()->SetExposure(50);
    EXPECT_EQ(Rescanned(4, 11, 1)->Device()->Exposure(), 50);
}

TEST_F(TrackerCameraTest, DisabledCameraSendsNeutralThresholdAndKeepsTheChosenOne) {
    TrackerCamera* camera = Rescanned(1, 11, 40);
    camera->SetReconstructionMode(TrackerCamera::kDisabled);
    camera->SetThreshold(200);
    EXPECT_EQ(camera->Threshold(), 200);
    // The stored and the sent value differ here: Threshold() still gives 200 while the device gets
    // 255. Enabling the camera again must send the 200 without another SetThreshold call.
    EXPECT_TRUE(Device(camera).WaitForThreshold(255));
    camera->SetReconstructionMode(TrackerCamera::kReconstruction);
    EXPECT_TRUE(Device(camera).WaitForThreshold(200));
    EXPECT_TRUE(camera->IsEnabled());
}

// One row of the mapping: a camera of this revision is asked for one video type, and its device
// must end up with the sent one.
struct VideoTypeCase {
    int revision;
    int requested;
    int sent;
};

class VideoTypeMapping : public TrackerCameraTest, public ::testing::WithParamInterface<VideoTypeCase> {};

TEST_P(VideoTypeMapping, ModelMapsTheRequestedType) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, GetParam().revision, true), true);
    // No row expects 0, so a SetVideoType call that left the device untouched would fail the check
    // below.
    camera->Device()->SetVideoType(0);
    camera->SetVideoType(GetParam().requested, 0);
    EXPECT_EQ(camera->Device()->VideoType(), GetParam().sent);
}

// Revision 26 turns 4 into 2 and 6 into 1. Revision 30 makes the same change to 4 but passes 6
// through, and revision 11 passes 4 through.
INSTANTIATE_TEST_SUITE_P(Revisions, VideoTypeMapping,
                         ::testing::Values(VideoTypeCase{26, 4, 2}, VideoTypeCase{26, 6, 1},
                                           VideoTypeCase{30, 4, 2}, VideoTypeCase{30, 6, 6},
                                           VideoTypeCase{11, 4, 4}),
                         [](const auto& info) {
                             // GoogleTest needs a unique suffix of letters, digits or underscores
                             // for each row; the first one becomes Rev26Type4.
                             return "Rev" + std::to_string(info.param.revision) + "Type" +
                                    std::to_string(info.param.requested);
                         });

TEST_F(TrackerCameraTest, HighPowerOnRevision12MovesADefaultExposureOnly) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 12, false), true);
    camera->Device()->SetExposure(48);
    camera->SetHighPowerMode(true);
    EXPECT_EQ(camera->Device()->Exposure(), 68);
    camera->SetHighPowerMode(false);
    EXPECT_EQ(camera->Device()->Exposure(), 48);
    // 60 is not the default of 48 that was moved to 68 and back above, so it counts as chosen and
    // must survive, while the mode itself still switches on.
    camera->Device()->SetExposure(60);
    camera->SetHighPowerMode(true);
    EXPECT_EQ(camera->Device()->Exposure(), 60);
    EXPECT_TRUE(camera->Device()->HighPowerMode());
}

TEST_F(TrackerCameraTest, CalibrationModelAndTranslation) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    CameraCalibration calibration = camera->Calibration();
    calibration.fx = 1100;
    calibration.fy = 1080;
    calibration.cx = 640;
    calibration.cy = 512;
    calibration.position[0] = 1.0f;
    camera->SetCalibration(calibration);
    ASSERT_NE(camera->CameraModel(), nullptr);
    // The model's matrix holds the focal lengths negated, at elements 0 and 4, while its intrinsic
    // block holds them positive. Code that reads one in place of the other gets the wrong sign.
    EXPECT_FLOAT_EQ(camera->CameraModel()->cameraMatrix[0], -1100.0f);
    EXPECT_FLOAT_EQ(camera->CameraModel()->cameraMatrix[4], -1080.0f);
    EXPECT_FLOAT_EQ(camera->CameraModel()->intrinsicBlock[0], 1100.0f);
    EXPECT_TRUE(camera->HasUncalibratedLens());

    // A translation moves the camera and keeps the focal lengths as they were.
    camera->TranslateBy(0.5, -0.25, 2.0);
    const CameraCalibration moved = camera->Calibration();
    EXPECT_FLOAT_EQ(moved.position[0], 1.5f);
    EXPECT_FLOAT_EQ(moved.position[1], -0.25f);
    EXPECT_FLOAT_EQ(moved.position[2], 2.0f);
    // The model stores -1100, so a translation that rebuilt the calibration from the model could
    // bring the focal length back with its sign flipped.
    EXPECT_DOUBLE_EQ(moved.fx, 1100.0);
    EXPECT_DOUBLE_EQ(moved.fy, 1080.0);
    EXPECT_FLOAT_EQ(camera->CameraModel()->position[0], 1.5f);
}

TEST_F(TrackerCameraTest, ModelGivesFocalLengthsAsStoredAndCentreAsMagnitude) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    Core::CameraModel model;
    model.width = 1280;
    model.height = 1024;
    model.lensCoefficient = 1.0f;
    // The centre sits in the third row, negated like the focal lengths. Only the centre loses its
    // sign on the way back: -640 is read as 640, but -1100 stays -1100.
    const float a[9] = {-1100, 0, 0, 0, -1080, 0, -640, -512, -1};
    for (int i = 0; i < 9; ++i) model.cameraMatrix[i] = a[i];
    model.rotation[0] = model.rotation[4] = model.rotation[8] = 1.0f;
    camera->SetCameraModel(model);
    const CameraCalibration c = camera->Calibration();
    EXPECT_DOUBLE_EQ(c.fx, -1100.0);
    EXPECT_NEAR(c.fy, -1080.0, 1e-3);
    EXPECT_DOUBLE_EQ(c.cx, 640.0);
    EXPECT_DOUBLE_EQ(c.cy, 512.0);
    EXPECT_FALSE(camera->HasUncalibratedLens());
}

// An empty calibration record (no focal lengths) still makes a camera model;
// its points pass through the lens functions unchanged, as without a model,
// instead of becoming NaN that the views and the rays would take on.
TEST_F(TrackerCameraTest, LensFunctionsLeavePointsOfACalibrationWithoutFocalLengths) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    struct Case {
        double fx, fy;
    };
    // Either focal length being zero is enough to switch the lens off, so each is also tried alone
    // beside a valid one.
    for (const Case c : {Case{0.0, 0.0}, Case{0.0, 1080.0}, Case{1100.0, 0.0}}) {
        CameraCalibration calibration = camera->Calibration();
        calibration.fx = c.fx;
        calibration.fy = c.fy;
        calibration.cx = 640;
        calibration.cy = 512;
        // A nonzero coefficient makes the test meaningful: without distortion, points would stay
        // in place whether or not the missing focal lengths were noticed.
        calibration.k[0] = 0.1;
        camera->SetCalibration(calibration);
        ASSERT_NE(camera->CameraModel(), nullptr);
        for (const auto& [px, py] : {std::pair{640.0f, 512.0f}, std::pair{100.5f, 900.25f}}) {
            float x = px, y = py;
            camera->UndistortPoint(x, y);
            // The comparison is exact on purpose: the point must come back untouched, and a NaN
            // would fail too because it equals nothing.
            EXPECT_EQ(x, px) << c.fx << " " << c.fy;
            EXPECT_EQ(y, py) << c.fx << " " << c.fy;
            x = px, y = py;
            camera->DistortPoint(x, y);
            EXPECT_EQ(x, px) << c.fx << " " << c.fy;
            EXPECT_EQ(y, py) << c.fx << " " << c.fy;
        }
        float nx = 0.125f, ny = -0.25f;
        camera->DistortNormalizedPoint(nx, ny);
        EXPECT_EQ(nx, 0.125f);
        EXPECT_EQ(ny, -0.25f);
    }
    // With focal lengths the lens applies: a point off the centre moves.
    CameraCalibration calibration = camera->Calibration();
    // The calibration read back still carries the centre and the 0.1 coefficient from the loop, so
    // restoring the focal lengths is all it takes for the lens to act.
    calibration.fx = 1100;
    calibration.fy = 1080;
    camera->SetCalibration(calibration);
    float x = 100.5f, y = 900.25f;
    camera->UndistortPoint(x, y);
    EXPECT_NE(x, 100.5f);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

TEST_F(TrackerCameraTest, FrustumRefusesPointsBehindAndAtTheCamera) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    CameraCalibration calibration = camera->Calibration();
    calibration.focalLengthMm = 3.0;
    camera->SetCalibration(calibration);
    EXPECT_FALSE(camera->PointInFrustum(0, 0, -1, 0, 100));
    EXPECT_FALSE(camera->PointInFrustum(0, 0, 0, 0, 100));
    EXPECT_TRUE(camera->PointInFrustum(0.1f, 0.1f, 2, 0, 100));
    // Half-width at 2 m: 6 mm * 0.5 * 2 / 3 mm = 2 m.
    EXPECT_TRUE(camera->PointInFrustum(1.9f, 0, 2, 0, 100));
    EXPECT_FALSE(camera->PointInFrustum(2.1f, 0, 2, 0, 100));
    EXPECT_FALSE(camera->PointInFrustum(0.1f, 0.1f, 2, 0, 1));  // beyond the far distance
}

// A camera whose device reports no place in the synchronisation chain
// announces that once, not on every frame.
TEST_F(TrackerCameraTest, MissingSyncRoleIsAnnouncedOnce) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    camera->Group()->DetachCamera(camera);  // frames wait in the camera
    CountingListener listener;
    // Installed after the camera was added, so the notifications of adding it are not counted.
    core->SetListener(&listener);
    auto source = std::make_unique<CameraLibrary::Frame>();
    source->SetCorrupt(false);
    source->SetFrameType(2);
    for (int i = 0; i < 80; ++i) {
        source->SetFrameID(i & 0xFF);
        camera->Device()->InjectFrame(source.get());
        CameraLibrary::Frame* frame = camera->Device()->NextFrame();
        ASSERT_NE(frame, nullptr);
        camera->ProcessFrame(frame);
    }
    EXPECT_EQ(camera->SyncIndex(), -1);
    EXPECT_EQ(listener.deviceList, 1);
    // A role that appears is announced again.
    Device(camera).cameraID = 3;
    source->SetFrameID(0);
    camera->Device()->InjectFrame(source.get());
    camera->ProcessFrame(camera->Device()->NextFrame());
    EXPECT_EQ(camera->SyncIndex(), 3);
    EXPECT_EQ(listener.deviceList, 2);
    // The listener is a local and the core belongs to the fixture, so the core outlives it and
    // must drop the pointer first.
    core->SetListener(nullptr);
}

// The linear wand's trail: the wand's centre for every frame the module
// tracks it, one break (x 0) when it is lost however long, and the newest
// kWandTrailPoints points at most.
TEST_F(TrackerCameraTest, LinearWandTrailFollowsTheTrackedWandAndBreaksOnceWhenLost) {
    using namespace SingleCameraScene;
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(3, 11, true, 640, 480), true);
    SyntheticScene::Scene scene(3, 100.0);
    scene.AddCamera(Camera());
    SyntheticScene::MarkerTrack path;
    path.amplitude = {0.03, 0.02, 0.01};
    path.frequency_hz = 0.5;
    SyntheticScene::AddMarkerSet(
        scene, SyntheticScene::LinearWandMarkers({-0.05, -0.04, 0.7}, {1, 0.8, 0.2}, 0.140893, 0.081813), path);
    camera->SetCameraModel(Camera().Model(), false);  // a lens without distortion
    CameraLibrary::LinearWandSettings settings = camera->LinearWandModule()->Settings();
    const SyntheticScene::Intrinsics lens = Pinhole();
    settings.enabled = true;
    // The same wand as in the scene, with lengths a thousand times larger: 0.081813 there is
    // 81.813 here. The imager size fits the 640 by 480 device with square pixels, as 3.84 / 640
    // and 2.88 / 480 are both 0.006.
    settings.markerSpacing = 81.813, settings.wandLength = 140.893;
    settings.imagerWidth = 3.84, settings.imagerHeight = 2.88;
    settings.focalX = lens.fx, settings.focalY = lens.fy, settings.principalX = lens.cx, settings.principalY = lens.cy;
    settings.imageWidth = lens.width, settings.imageHeight = lens.height;
    camera->LinearWandModule()->SetSettings(settings);
    EXPECT_TRUE(camera->LinearWandTrail().empty());

    for (int frame = 0; frame < 20; ++frame) Feed(camera, scene.Frame(frame)[0]);
    std::vector<float> trail = camera->LinearWandTrail();
    // The trail is a flat list of x, y pairs, so 15 points are 30 floats. Up to five of the 20
    // frames may pass without a point.
    ASSERT_GE(trail.size(), 2u * 15);
    // The newest point is the centre of the last frame's three markers.
    const auto last = scene.Frame(19)[0].objects;
    ASSERT_EQ(last.size(), 3u);
    EXPECT_NEAR(trail[trail.size() - 2], (last[0].x + last[1].x + last[2].x) / 3, 0.5);
    EXPECT_NEAR(trail.back(), (last[0].y + last[1].y + last[2].y) / 3, 0.5);
    for (std::size_t i = 0; i < trail.size(); i += 2) EXPECT_GT(trail[i], 0.0f) << i;

    const std::size_t tracked = trail.size();
    // Two of the three markers are not enough to track the wand. Five such frames must add a
    // single break, which is one pair and therefore two floats.
    for (int frame = 20; frame < 25; ++frame) Feed(camera, scene.Frame(frame)[0], 2);
    trail = camera->LinearWandTrail();
    ASSERT_EQ(trail.size(), tracked + 2);
    EXPECT_EQ(trail[tracked], 0.0f);
    for (int frame = 25; frame < 35; ++frame) Feed(camera, scene.Frame(frame)[0]);
    EXPECT_GT(camera->LinearWandTrail().size(), tracked + 2) << "found again";

    for (int frame = 35; frame < 35 + TrackerCamera::kWandTrailPoints; ++frame) {
        Feed(camera, scene.Frame(frame)[0]);
        // Trimming at 65 leaves the newest 33. The frames must not all be erased, because the
        // camera may still hold the latest ones.
        if (frames.size() > 64) frames.erase(frames.begin(), frames.begin() + 32);  // released by newer frames
    }
    EXPECT_EQ(camera->LinearWandTrail().size(), 2u * TrackerCamera::kWandTrailPoints);
    camera->ClearLinearWandTrail();
    EXPECT_TRUE(camera->LinearWandTrail().empty());
}

TEST_F(TrackerCameraTest, DisabledCameraEmptiesItsFrames) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    camera->SetReconstructionMode(TrackerCamera::kDisabled);  // also leaves the synchroniser
    auto source = std::make_unique<CameraLibrary::Frame>();
    source->SetCorrupt(false);
    source->SetFrameType(2);
    source->SetObjectCount(5);
    camera->Device()->InjectFrame(source.get());
    CameraLibrary::Frame* frame = camera->Device()->NextFrame();
    ASSERT_NE(frame, nullptr);
    camera->ProcessFrame(frame);
    CameraLibrary::Frame* latest = camera->AcquireLatestFrame();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->ObjectCount(), 0);
    // AcquireLatestFrame hands out a reference, which the caller has to give back.
    latest->Release();
}

// The device labels each object with its index, except while the active
// labeller runs ("Active Marker Labeling"): one labeller at a time.
TEST_F(TrackerCameraTest, ObjectsAreLabelledByIndexUnlessActiveLabellingIsOn) {
    TrackerCamera* camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(1, 11, true), true);
    camera->SetReconstructionMode(TrackerCamera::kDisabled);  // its frames come to the test, not the synchroniser
    auto source = std::make_unique<CameraLibrary::Frame>();
    source->SetCorrupt(false);
    source->SetFrameType(2);
    source->SetObjectCount(3);
    for (int i = 0; i < 3; ++i) {
        source->Object(i)->SetCentroid(100.0f + 50 * i, 100, 20, 256);
        // A label that indexing three objects cannot produce, so a 0, 1, 2 result proves that the
        // device wrote the labels.
        source->Object(i)->SetLabel(9);
    }
    // The labels of the next delivered frame; the camera processes it.
    auto delivered = [&] {
        camera->Device()->InjectFrame(source.get());
        CameraLibrary::Frame* frame = camera->Device()->NextFrame();
        std::vector<int> labels;
        if (frame == nullptr) return labels;
        // Read before ProcessFrame, which takes over the frame's reference; afterwards the test
        // may no longer touch it.
        for (int i = 0; i < frame->ObjectCount(); ++i) labels.push_back(frame->Object(i)->Label());
        camera->ProcessFrame(frame);
        return labels;
    };
    EXPECT_EQ(delivered(), (std::vector<int>{0, 1, 2}));
    core->ApplicationSettings().ActiveMarkerLabeling = 1;
    // The setting is only acted on while a frame is processed, so one frame has to pass before the
    // labeller's state can be checked.
    delivered();  // switches to the active labeller
    ASSERT_TRUE(camera->HasActiveLabeler());
    core->ApplicationSettings().ActiveMarkerLabeling = 0;
    delivered();  // and back
    ASSERT_FALSE(camera->HasActiveLabeler());
    EXPECT_EQ(delivered(), (std::vector<int>{0, 1, 2}));
}

TEST_F(TrackerCameraTest, StatusRingCyclesAndShowsTheSelection) {
    auto* device = new TarvexTest::AppTestCamera(1, 26, true);
    device->ringLights = 16;
    TrackerCamera* camera = core->AddCameraDevice(device, true);
    auto* other = new TarvexTest::AppTestCamera(2, 11, true);
    other->ringLights = 16;
    TrackerCamera* plain = core->AddCameraDevice(other, true);
    core->ApplicationSettings().LiveColor = 0x010101;
    // The ring is left alone for a quarter second after construction.
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    camera->UpdateStatusRingColor();
    camera->UpdateStatusRingColor();
    plain->UpdateStatusRingColor();
    camera->SetSelected(true);
    camera->UpdateStatusRingColor();
    // The device's list of ring colours is shared under this mutex, so it is held for the reads
    // below.
    std::lock_guard<std::mutex> guard(device->mMutex);
    ASSERT_GE(device->ringSends.size(), 2u);
    EXPECT_EQ(device->ringSends.back(), 0x321E00u);  // selection 0x001E32 as r, g, b
    // This device has 16 ring lights as well and was also updated, but its revision is 11 rather
    // than 26, and nothing may be sent to it.
    EXPECT_TRUE(other->ringSends.empty());
}

}  // namespace
