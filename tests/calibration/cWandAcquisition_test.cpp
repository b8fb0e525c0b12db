/*
 * Feeds synthetic frame groups from an eight-camera rig into the wand-calibration engine and
 * checks which groups it takes, which samples it stores, which errors end wanding, and how a
 * result travels to the cameras and back. The fixture joins the rig, the camera devices, the
 * settings and the core. A test changes settings first, then feeds groups, then reads the engine's
 * counters and cameras. Rig cameras, devices and engine cameras are matched by index throughout,
 * which relies on identifiers running from 1 to 8 in device order.
 */
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cWandCalibrationEngine.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/AcquisitionErrorCases.h"
#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A namespace-scope object, so its constructor runs during static initialisation, before the test
// bodies run.
const TarvexTest::AppTestEnvironment kEnvironment;

using SyntheticScene::ImageObject;

// The eight-camera wand rig's cameras in the process-wide core.
class AcquisitionTest : public WandFrames::AcquisitionFixture<cWandCalibrationEngine, cCalibrationSettings> {
public:
    AcquisitionTest() : AcquisitionFixture(WandFixture::EightCameraRig()) {}
    // Hides the base method to supply defaults: Feed(f) alone means a noise-free group with the
    // static reflections in it.
    void Feed(int frame, double noise = 0.0, bool reflections = true) {
        AcquisitionFixture::Feed(frame, noise, reflections);
    }
};

// Wanding that begins on a group delivered without some of the cameras (a
// late frame) waits for a whole group: the missing cameras are not taken for
// cameras that join later.
TEST_F(AcquisitionTest, CamerasAreTakenFromTheFirstGroupOfEveryCamera) {
    const int frame = FrameSeenByFirstCamera();
    // Both counts fall short of the eight cameras, and the second group arrives after the first
    // was turned away, so an earlier partial group must not count towards a whole one.
    for (int present : {1, 6}) {
        WandFrames::Group partial;
        // The frame number is cut to its low byte and the time advances by 1/120 per frame: frame
        // 300 goes in as 44 at 2.5.
        for (int i = 0; i < present; ++i) partial.Add(devices[i], frame & 0xFF, frame / 120.0, rig.Observe(i, frame, 0.0));
        Engine().AddFrameGroup(frame, 0, partial.Count(), partial.Frames());
        EXPECT_EQ(Engine().Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(Engine().Error());
        EXPECT_EQ(Engine().CameraCount(), 0);
    }
    Feed(frame + 1);
    EXPECT_EQ(Engine().Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(Engine().Error());
    EXPECT_EQ(Engine().CameraCount(), 8);
    // Once the cameras are known, a group without some of them is not used.
    WandFrames::Group partial;
    for (int i = 0; i < 5; ++i)
        partial.Add(devices[i], (frame + 2) & 0xFF, (frame + 2) / 120.0, rig.Observe(i, frame + 2, 0.0));
    // Taken just before the partial group, so the check holds whether or not the whole group above
    // was itself accepted.
    const int accepted = Engine().AcceptedFrameGroups();
    Engine().AddFrameGroup(frame + 2, 0, partial.Count(), partial.Frames());
    EXPECT_EQ(Engine().Error(), kErrorNone);
    EXPECT_EQ(Engine().AcceptedFrameGroups(), accepted);
}

TEST_F(AcquisitionTest, WavedWandGivesAlignedSamplesWithMarkersWhereTheWandWas) {
    // A starting type other than 4 makes both the switch during wanding and the later restore
    // visible.
    for (auto* device : devices) device->SetVideoType(1);
    const int frames = 600;
    for (int f = 0; f < frames; ++f) Feed(f);

    cWandCalibrationEngine& e = Engine();
    // The fatal checks come first because the loops below index eight engine cameras against the
    // devices and the rig.
    ASSERT_EQ(e.Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(e.Error());
    ASSERT_EQ(e.CameraCount(), 8);
    EXPECT_EQ(e.FrameGroupsReceived(), frames);
    EXPECT_EQ(core->CalibrationTimelineFrameCount(), frames);
    EXPECT_TRUE(e.extraMarkers.load());  // the static reflection is a fourth object
    EXPECT_GT(e.AcceptedFrameGroups(), frames / 2);

    int valid = 0;
    double worst = 0.0;
    for (int i = 0; i < e.CameraCount(); ++i) {
        cCalibrationCamera& camera = e.Camera(i);
        EXPECT_EQ(camera.cameraId, i + 1);  // sorted by identifier
        EXPECT_EQ(devices[i]->VideoType(), 4);  // precision mode while wanding
        // Every camera stores one sample per accepted group, a camera that missed the wand storing
        // an invalid one. Index n therefore means the same group in all the cameras, which the
        // frameCounter comparison below confirms.
        ASSERT_EQ(static_cast<int>(camera.raw.size()), e.AcceptedFrameGroups());
        const SyntheticScene::WandCamera& truth = rig.Cameras()[i];
        const CameraCalibration stored = core->CameraBySerial(camera.serial)->Calibration();
        // The engine must still hold the pose stored in the core, as the expected marker positions
        // below are built from it.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(camera.position[k], stored.position[k]);
        for (size_t n = 0; n < camera.raw.size(); ++n) {
            const cWandSample& s = *camera.raw[n];
            EXPECT_EQ(s.frameCounter, e.Camera(0).raw[n]->frameCounter);
            if (!s.valid || !s.depthValid) continue;
            ++valid;
            // Placed with the pose the camera had stored.
            const SyntheticScene::WandPose pose = rig.PoseAt(s.frameCounter - 1);
            // Feed(0) yields frameCounter 1, hence the step back by one for the pose. The true
            // marker is first expressed in the true camera's frame, then carried out with the
            // engine camera's own pose, so the comparison tests the measured depth and direction
            // even where the stored pose differs from the true one.
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector3d local = truth.orientation.transpose() * (pose.marker[k] - truth.position);
                const Eigen::Vector3d placed = camera.orientation * local + camera.position;
                worst = std::max(worst, (s.marker[k] - placed).norm());
            }
        }
    }
    // At least a quarter of the possible samples must be usable: more than 1200 of 4800. Without
    // this bound, worst could stay at 0 simply because nothing was compared.
    EXPECT_GT(valid, 8 * frames / 4);
    EXPECT_LT(worst, 0.01) << "metres";

    e.RestoreVideoTypes();
    for (auto* device : devices) EXPECT_EQ(device->VideoType(), 1);
}

TEST_F(AcquisitionTest, SamplingSpeedKeepsEveryThirdGroupFromTheThird) {
    settings.samplingSpeed = 80;
    // Frames 0 to 8 carry counters 1 to 9, so the first two groups are passed over and the third
    // is the first one kept.
    for (int f = 0; f < 9; ++f) Feed(f, 0.0, false);
    std::vector<int> kept;
    for (const auto& s : Engine().Camera(0).raw) kept.push_back(s->frameCounter);
    EXPECT_EQ(kept, (std::vector<int>{3, 6, 9}));
}

TEST_F(AcquisitionTest, LowerFrameGroupIdIsIgnoredAndAnEqualOneAccepted) {
    // The image content is the same for all three groups, so only the identifier can decide. The 4
    // after two 5s is dropped before it is even counted as received.
    for (int id : {5, 5, 4}) {
        WandFrames::Group group;
        WandFrames::Fill(group, rig, devices, 10, 0.0, false);
        Engine().AddFrameGroup(id, 0, group.Count(), group.Frames());
    }
    EXPECT_EQ(Engine().FrameGroupsReceived(), 2);
    EXPECT_EQ(Engine().AcceptedFrameGroups(), 2);
}

TEST_F(AcquisitionTest, OtherCameraGroupOrStateLeavesTheEngineUntouched) {
    WandFrames::Group group;
    WandFrames::Fill(group, rig, devices, 10, 0.0, false);
    // The group is well formed in both calls. The first is refused for its second argument, 1
    // instead of 0, and the second for the engine's state alone.
    Engine().AddFrameGroup(1, 1, group.Count(), group.Frames());
    Engine().SetState(kStateWandingComplete);
    Engine().AddFrameGroup(2, 0, group.Count(), group.Frames());
    EXPECT_EQ(Engine().FrameGroupsReceived(), 0);
    EXPECT_EQ(Engine().CameraCount(), 0);
    EXPECT_EQ(core->CalibrationTimelineFrameCount(), 0);
}

// Frame groups are outside input: a group without frames, with more frames
// than the engine has camera slots, or with a frame that is missing or names
// no camera is ignored whole.
TEST_F(AcquisitionTest, MalformedFrameGroupsAreIgnored) {
    WandFrames::Group group;
    WandFrames::Fill(group, rig, devices, 10, 0.0, false);
    // Owned here for the whole test, because the case below hands out only a raw pointer to it.
    auto cameraless = std::make_unique<CameraLibrary::Frame>();
    struct Case {
        const char* what;
        std::function<std::vector<CameraLibrary::Frame*>()> frames;
        int count;  // -1: the vector's size
    };
    // Repeats one good frame, so that nothing but the count can be the reason for refusal.
    auto copies = [&](int n) { return std::vector<CameraLibrary::Frame*>(n, group.Frames()[0]); };
    // The odd frame sits at index 3, behind three good ones. An engine that checked frames while
    // taking them would already have changed by the time it met the bad one.
    auto withAt = [&](CameraLibrary::Frame* odd) {
        std::vector<CameraLibrary::Frame*> frames(group.Frames(), group.Frames() + group.Count());
        frames[3] = odd;
        return frames;
    };
    const Case cases[] = {
        {"no frames", [] { return std::vector<CameraLibrary::Frame*>(); }, 0},
        {"a negative count", [&] { return copies(1); }, -5},
        {"257 frames", [&] { return copies(257); }, -1},
        {"a missing frame", [&] { return withAt(nullptr); }, -1},
        {"a frame without camera", [&] { return withAt(cameraless.get()); }, -1},
    };
    for (const Case& c : cases) {
        std::vector<CameraLibrary::Frame*> frames = c.frames();
        // Only -1 is replaced by the vector's size; -5 reaches the engine as it stands.
        const int count = c.count == -1 ? static_cast<int>(frames.size()) : c.count;
        Engine().AddFrameGroup(1, 0, count, frames.empty() ? nullptr : frames.data());
        EXPECT_EQ(Engine().FrameGroupsReceived(), 0) << c.what;
        EXPECT_EQ(Engine().CameraCount(), 0) << c.what;
        EXPECT_EQ(Engine().Error(), kErrorNone) << c.what;
        EXPECT_EQ(core->CalibrationTimelineFrameCount(), 0) << c.what;
    }
    // The same group whole is taken.
    Engine().AddFrameGroup(1, 0, group.Count(), group.Frames());
    // The same engine served all the refused groups, so this also shows that they left nothing
    // behind to block a good one.
    EXPECT_EQ(Engine().FrameGroupsReceived(), 1);
    EXPECT_EQ(Engine().CameraCount(), 8);
}

// A camera the rig does not know, seen as the multi-imager bar.
class BarCamera : public TarvexTest::AppTestCamera {
public:
    using AppTestCamera::AppTestCamera;
    bool IsCameraBar() override { return true; }
};

TEST_F(AcquisitionTest, EachInconsistentGroupEndsWandingWithItsError) {
    // The bar case is appended last because it adds a camera to the core, which the shared cases
    // would otherwise find there.
    auto cases = AcquisitionErrorCases::Shared<AcquisitionTest>();
    cases.push_back(
        {"a bar's imager",
         [](AcquisitionTest& t) {
             auto* bar = new BarCamera(900, 11, true);
             // An identifier outside 1 to 8, so the group cannot fail for a duplicate identifier
             // instead.
             bar->cameraID = 90;
             t.core->AddCameraDevice(bar, true);
             WandFrames::Group group;
             // All eight rig cameras are present with no objects, so the error has to come from
             // the ninth device and not from an incomplete group or the marker data.
             for (auto* device : t.devices) group.Add(device, 1, 0.0, {});
             group.Add(bar, 1, 0.0, {});
             t.Engine().AddFrameGroup(1, 0, group.Count(), group.Frames());
         },
         kErrorCameraBar,
         "Rodel devices are pre-calibrated.  Calibration is performed at the factory and recalibration is "
         "not permitted."});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An error state is final for an engine, so each case starts with a new one. The
        // identifiers are put back too, since a case may have altered them on the shared devices.
        engine.reset();
        for (size_t i = 0; i < devices.size(); ++i) devices[i]->cameraID = static_cast<int>(i) + 1;
        c.feed(*this);
        EXPECT_EQ(Engine().Error(), c.error);
        EXPECT_EQ(Engine().State(), kStateError);
        EXPECT_STREQ(cWandCalibrationEngine::ErrorText(Engine().Error()), c.text);
        // Nothing more is collected once wanding ended.
        const int received = Engine().FrameGroupsReceived();
        // A regular group, so it is the error state that keeps the counter still.
        Feed(100);
        EXPECT_EQ(Engine().FrameGroupsReceived(), received);
    }
}

TEST_F(AcquisitionTest, MinimumCoverageCountsTheCamerasThatSawTheWand) {
    settings.stationaryMarkers = 0;
    const int frame = FrameSeenByFirstCamera();
    const std::vector<ImageObject> wand = rig.Observe(0, frame, 0.0, 20.0, false);
    settings.minCameraCoverage = 25;
    for (int seeing : {2, 1}) {
        SCOPED_TRACE(seeing);
        engine.reset();
        WandFrames::Group group;
        // Cameras that see nothing still deliver an empty frame. The group stays complete and only
        // the coverage varies: 2 of 8 is 25 %, 1 of 8 is 12.5 %.
        for (int i = 0; i < 8; ++i) group.Add(devices[i], 1, 0.0, i < seeing ? wand : std::vector<ImageObject>{});
        Engine().AddFrameGroup(1, 0, group.Count(), group.Frames());
        // Two cameras of eight are 25 %, enough; one is not.
        EXPECT_EQ(Engine().AcceptedFrameGroups(), seeing == 2 ? 1 : 0);
        // Camera 0 sees the wand in both rounds, so its empty list in the second shows that a
        // refused group stores nothing for any camera.
        EXPECT_EQ(static_cast<int>(Engine().Camera(0).raw.size()), seeing == 2 ? 1 : 0);
    }
}

TEST_F(AcquisitionTest, CrowdedOrAmbiguousFramesGiveInvalidSamples) {
    settings.stationaryMarkers = 0;
    const int frame = FrameSeenByFirstCamera();
    const std::vector<ImageObject> wand = rig.Observe(0, frame, 0.0, 20.0, false);
    ImageObject between;  // halfway between the first end and the centre
    between.x = (wand[0].x + wand[1].x) / 2;
    between.y = (wand[0].y + wand[1].y) / 2;
    between.area = 30.0;
    ImageObject far;  // well away from the wand
    // Picks the opposite side on each axis: a wand end at (300, 200) puts this object at (1200,
    // 950).
    far.x = wand[0].x < 640 ? 1200 : 60;
    far.y = wand[0].y < 512 ? 950 : 60;
    far.area = 30.0;

    struct Case {
        const char* name;
        std::vector<ImageObject> extra;
        float roundness;  // of the extra objects
        bool valid;
    };
    // The last case adds eight objects to the wand's three. They lie where the single harmless one
    // lies, so their number is what spoils the sample.
    const std::vector<Case> cases = {
        {"the wand alone", {}, 1.0f, true},
        {"one object far away", {far}, 0.2f, true},
        {"an object between the ends", {between}, 0.2f, false},
        {"eleven objects", std::vector<ImageObject>(8, far), 0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WandFrames::Group group;
        std::vector<ImageObject> objects = wand;
        // The extras must follow the wand: the roundness loop below starts at index 3 and would
        // otherwise alter the wand's own markers.
        objects.insert(objects.end(), c.extra.begin(), c.extra.end());
        group.Add(devices[0], 1, 0.0, objects);
        // Not round enough to be a candidate: only the ambiguity check sees them.
        for (int i = 3; i < group.At(0).ObjectCount(); ++i) group.At(0).Object(i)->SetRoundness(c.roundness);
        auto camera = cCalibrationCamera::FromFrame(group.At(0), settings);
        // Calls the camera directly, without the engine. A sample comes back even for an unusable
        // frame, marked invalid but carrying its frame counter.
        const auto sample = camera->ProcessFrame(group.At(0), 1, settings);
        EXPECT_EQ(sample->valid != 0, c.valid);
        EXPECT_EQ(sample->frameCounter, 1);
    }
}

TEST(DataSufficiency, FewestValidSamplesMapToTheIndicator) {
    // The pairs sit on both sides of each step. From 1 sample on, the indicator is the whole
    // hundreds less one, capped at 3: 299 gives 2 - 1 = 1. Zero samples has a value of its own,
    // -2.
    const std::pair<int, int> table[] = {{0, -2},  {1, -1},  {99, -1}, {100, 0}, {199, 0}, {200, 1},
                                         {299, 1}, {300, 2}, {399, 2}, {400, 3}, {499, 3}, {500, 3},
                                         {1000, 3}};
    for (const auto& [samples, indicator] : table)
        EXPECT_EQ(cWandCalibrationEngine::SufficiencyFor(samples), indicator) << samples << " samples";
}

TEST_F(AcquisitionTest, PublishedResultGoesToTheCamerasAndTheirCalibrationComesBack) {
    for (int f = 0; f < 30; ++f) Feed(f, 0.0, false);
    cWandCalibrationEngine& e = Engine();
    ASSERT_EQ(e.CameraCount(), 8);
    WandFixture::SetTruePoses(e, rig);
    // A value set on one camera only, so a mix-up between cameras would show. It is exact in
    // binary, which lets the later comparisons be strict.
    e.Camera(2).lens.k1 = 0.125;
    // Publishing comes before applying: the cameras are then compared with the published poses and
    // lenses.
    e.PublishResults();
    e.ApplyToCameras(0.004f);
    for (int i = 0; i < e.CameraCount(); ++i) {
        // Looked up by serial, not by index. The stored orientation is a flat array in row order,
        // so row 1, column 2 is element 5.
        const CameraCalibration c = core->CameraBySerial(e.Camera(i).serial)->Calibration();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.position[k], e.Camera(i).position[k], 1e-6);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.orientation[r * 3 + k], e.Camera(i).orientation(r, k), 1e-6);
        EXPECT_DOUBLE_EQ(c.fx, e.Camera(i).lens.fx);
        EXPECT_DOUBLE_EQ(c.k[0], e.Camera(i).lens.k1);
    }
    // The 0.004 passed to ApplyToCameras is stored a thousand times larger, as 4.0.
    EXPECT_NEAR(core->CameraBySerial(e.Camera(0).serial)->Group()->GetSettings().residual, 4.0, 1e-4);

    // The engine's cameras move on; reading back restores what the cameras hold.
    for (int i = 0; i < e.CameraCount(); ++i) {
        // Spoils pose and focal length first, so the checks after loading cannot pass on values
        // the engine still had.
        e.Camera(i).ResetPose();
        e.Camera(i).lens.fx = 1.0;
    }
    e.LoadCurrentCalibration();
    for (int i = 0; i < e.CameraCount(); ++i) {
        EXPECT_LT((e.Camera(i).position - rig.Cameras()[i].position).norm(), 1e-5);
        EXPECT_DOUBLE_EQ(e.Camera(i).lens.fx, rig.Cameras()[i].fx);
    }
    EXPECT_DOUBLE_EQ(e.Camera(2).lens.k1, 0.125);
}

}  // namespace
