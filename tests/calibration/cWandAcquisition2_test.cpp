/*
 * Feeds frame groups of a synthetic eight-camera rig to the wand calibration engine and checks
 * what acquisition makes of them. A group passes from the rig through the fixture's Feed into the
 * engine, which adds samples under the group's key to lists that stay aligned across the cameras.
 * Repeated groups add nothing, and an inconsistent one puts the engine into its error state. The
 * last test goes the other way, handing results to the cameras in the shared core and reading them
 * back.
 */
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cWandCalibrationEngine2.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/AcquisitionErrorCases.h"
#include "tests/calibration/WandFixtureVariant2.h"
#include "tests/calibration/WandFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Constructed before main runs, so the environment exists before the first test body and is shared
// by the tests in this program.
const TarvexTest::AppTestEnvironment kEnvironment;

using SyntheticScene::ImageObject;

class BarCamera : public TarvexTest::AppTestCamera {
public:
    using AppTestCamera::AppTestCamera;
    bool IsCameraBar() override { return true; }
};

// The second variant's eight-camera rig's cameras in the process-wide core;
// the rig's frames carry no static reflections.
class Acquisition2Test : public WandFrames::AcquisitionFixture<cWandCalibrationEngine2, cCalibrationSettings2> {
public:
    Acquisition2Test() : AcquisitionFixture(WandFixtureVariant2::Rig(7, 8)) {}
    void Feed(int frame, double noise = 0.0) { AcquisitionFixture::Feed(frame, noise, false); }
};

TEST_F(Acquisition2Test, WavedWandGivesSamplesKeyedByTheirFrameGroup) {
    // Gives one camera a mode of its own before the first group arrives, so that both the switch
    // to 4 and the later return to 1 can be seen.
    devices[3]->SetVideoType(1);
    for (int f = 0; f < 200; ++f) Feed(f);
    cWandCalibrationEngine2& e = Engine();
    ASSERT_EQ(e.Error(), kErrorNone) << cWandCalibrationEngine2::ErrorText(e.Error());
    ASSERT_EQ(e.CameraCount(), 8);
    // Acceptance is selective: over half of the 200 groups must pass, while the core's timeline
    // counts each one fed.
    EXPECT_GT(e.AcceptedFrameGroups(), 100);
    EXPECT_EQ(core->CalibrationTimelineFrameCount(), 200);
    int valid = 0;
    for (int i = 0; i < e.CameraCount(); ++i) {
        const cCalibrationCamera2& camera = e.Camera(i);
        EXPECT_EQ(camera.cameraId, i + 1);
        EXPECT_EQ(camera.raw.size(), e.Camera(0).raw.size());  // aligned lists
        for (size_t k = 0; k < camera.raw.size(); ++k) {
            EXPECT_EQ(camera.raw[k]->key, e.Camera(0).raw[k]->key);
            // Frame ids keep the low 8 bits of the key and would start again at 0 from key 256.
            // The keys here end at 199, so both are equal.
            EXPECT_EQ(camera.raw[k]->frameId, static_cast<int>(camera.raw[k]->key) & 0xFF);
            // Aligned lists also hold entries for cameras that missed the wand, so the list size
            // says nothing about detections and the valid flags are added up instead.
            valid += camera.raw[k]->valid;
        }
        // The weight is the share of the cameras that found the wand.
        for (const auto& s : camera.raw) EXPECT_FLOAT_EQ(s->weight, s->cameraCount / 8.0f);
    }
    EXPECT_GT(valid, 8 * 50);
    EXPECT_EQ(devices[3]->VideoType(), 4);
    e.RestoreVideoTypes();
    EXPECT_EQ(devices[3]->VideoType(), 1);
}

TEST_F(Acquisition2Test, RevisionTwentySixWandsInSegmentMode) {
    auto* device = new TarvexTest::AppTestCamera(700, 26, true);
    device->cameraID = 70;
    device->SetVideoType(1);
    core->AddCameraDevice(device, true);
    // The group is rebuilt by hand because Feed renders the rig's eight cameras and knows nothing
    // of the ninth. Empty object lists will do, since the first group already creates the cameras
    // and sets their modes.
    group.Reset();
    for (auto* camera : devices) group.Add(camera, 1, 0.0, {});
    group.Add(device, 1, 0.0, {});
    Engine().AddFrameGroup(1, 0, group.Count(), group.Frames());
    ASSERT_EQ(Engine().CameraCount(), 9);
    EXPECT_EQ(device->VideoType(), 0);
}

// A replayed wanding timeline may run in any order; a group seen before adds
// nothing, however it comes back.
TEST_F(Acquisition2Test, GroupsArriveInAnyOrderButOnlyOnce) {
    for (int f = 59; f >= 0; --f) Feed(f);
    cWandCalibrationEngine2& e = Engine();
    ASSERT_EQ(e.Error(), kErrorNone);
    const int accepted = e.AcceptedFrameGroups();
    EXPECT_GT(accepted, 30);
    const size_t samples = e.Camera(0).raw.size();
    // The counts were taken before these replays. Neither the same order nor the reverse may add
    // to them.
    for (int f = 59; f >= 0; --f) Feed(f);  // the same replay again
    for (int f = 0; f < 60; ++f) Feed(f);   // and forwards
    EXPECT_EQ(e.AcceptedFrameGroups(), accepted);
    EXPECT_EQ(e.Camera(0).raw.size(), samples);

    // Keys below the last accepted one whose frames no sample carries yet
    // are still taken, after later groups.
    for (int f = 160; f < 220; ++f) Feed(f);
    const int afterLater = e.AcceptedFrameGroups();
    ASSERT_GT(afterLater, accepted);
    for (int f = 60; f < 100; ++f) Feed(f);
    EXPECT_GT(e.AcceptedFrameGroups(), afterLater);
    // The last entry comes from frames 60 to 99 although groups from 160 on were taken before it,
    // so the lists are in order of arrival and must not be assumed sorted by key.
    EXPECT_LT(e.Camera(0).raw.back()->key, 100.0);
    EXPECT_GE(e.Camera(0).raw.back()->key, 60.0);
}

TEST_F(Acquisition2Test, EachInconsistentGroupEndsWandingWithItsError) {
    for (const auto& c : AcquisitionErrorCases::Shared<Acquisition2Test>()) {
        SCOPED_TRACE(c.name);
        // Dropping the engine clears the error of the previous case; Engine() then supplies a new
        // one. The camera ids are set again as well, so a case that changed them does not affect
        // the next.
        engine.reset();
        for (size_t i = 0; i < devices.size(); ++i) devices[i]->cameraID = static_cast<int>(i) + 1;
        c.feed(*this);
        EXPECT_EQ(Engine().Error(), c.error);
        EXPECT_EQ(Engine().State(), kStateError);
        EXPECT_STREQ(cWandCalibrationEngine2::ErrorText(Engine().Error()), c.text);
        // Once in the error state the engine must not even count further groups, so a valid frame
        // fed afterwards leaves this number as it is.
        const int received = Engine().FrameGroupsReceived();
        Feed(100);
        EXPECT_EQ(Engine().FrameGroupsReceived(), received);
    }
    EXPECT_STREQ(cWandCalibrationEngine2::ErrorText(8), "No cameras to calibrate.");
    EXPECT_STREQ(cWandCalibrationEngine2::ErrorText(9), "No error");
}

TEST_F(Acquisition2Test, ImagersOfACameraBarAreCalibratedLikeAnyCamera) {
    auto* bar = new BarCamera(900, 11, true);
    bar->cameraID = 90;
    core->AddCameraDevice(bar, true);
    WandFrames::Group bars;
    for (auto* device : devices) bars.Add(device, 1, 0.0, {});
    bars.Add(bar, 1, 0.0, {});
    Engine().AddFrameGroup(1, 0, bars.Count(), bars.Frames());
    EXPECT_EQ(Engine().Error(), kErrorNone);
    EXPECT_EQ(Engine().State(), kStateWanding);
    ASSERT_EQ(Engine().CameraCount(), 9);
    bool found = false;
    // Searches by serial, so the test does not depend on the place the bar gets among the cameras.
    for (int i = 0; i < Engine().CameraCount(); ++i) found = found || Engine().Camera(i).serial == 900;
    EXPECT_TRUE(found);
}

// With many unblocked objects this variant still tries the first three
// eligible ones (the first variant tries none above five).
TEST_F(Acquisition2Test, CrowdedFrameStillYieldsTheWand) {
    settings.stationaryMarkers = 0;
    const int frame = FrameSeenByFirstCamera();
    std::vector<ImageObject> objects = rig.Observe(0, frame, 0.0, 20.0, false);
    ImageObject far;
    // Puts the extra object on the opposite side of the image from the wand's first point, so that
    // it cannot be mistaken for part of the wand.
    far.x = objects[0].x < 640 ? 1200 : 60;
    far.y = objects[0].y < 512 ? 950 : 60;
    far.area = 30.0;
    // The copies go behind the wand's three points. Because the first three eligible objects are
    // the ones tried, inserting them in front would hide the wand.
    objects.insert(objects.end(), 17, far);
    group.Reset();
    group.Add(devices[0], 1, 0.0, objects);
    auto camera = cCalibrationCamera2::FromFrame(group.At(0), settings);
    const auto sample = camera->ProcessFrame(group.At(0), 42.0, 1, settings);
    // Three wand points and 17 copies: none has been blocked or dropped before the search.
    EXPECT_EQ(camera->unblockedObjects, 20);
    EXPECT_TRUE(sample->valid);
    EXPECT_EQ(sample->key, 42.0);
    EXPECT_EQ(sample->frameCounter, 1);
}

TEST_F(Acquisition2Test, ResultsReachTheCamerasOnlyOnceSolvingAndComeBackWithTheirTangentialTerms) {
    for (int f = 0; f < 120; ++f) Feed(f);
    cWandCalibrationEngine2& e = Engine();
    ASSERT_EQ(e.CameraCount(), 8);
    // Takes the place of a solver run: the poses are the rig's own, so the values expected at the
    // cameras are known.
    WandFixtureVariant2::SetTruePoses(e, rig);
    e.Camera(2).lens.p1 = 0.0012345678901;
    e.Camera(2).lens.p2 = -0.00071;
    e.PublishResults(false);

    // Below "Initial Position" nothing is handed over.
    e.SetState(kStateWandingComplete);
    e.ApplyToCameras(0.004f);
    // The engine's p1 is not zero, so a zero at the camera proves that the call handed nothing
    // over in this state.
    EXPECT_EQ(core->CameraBySerial(e.Camera(2).serial)->Calibration().p[0], 0.0);
    e.SetState(kStateGlobalFinal);
    e.ApplyToCameras(0.004f);
    for (int i = 0; i < e.CameraCount(); ++i) {
        const CameraCalibration c = core->CameraBySerial(e.Camera(i).serial)->Calibration();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.position[k], e.Camera(i).position[k], 1e-6);
        // Every lens value goes over at single precision.
        EXPECT_EQ(c.fx, static_cast<double>(static_cast<float>(e.Camera(i).lens.fx)));
        EXPECT_EQ(c.k[1], static_cast<double>(static_cast<float>(e.Camera(i).lens.k2)));
    }
    const CameraCalibration c2 = core->CameraBySerial(e.Camera(2).serial)->Calibration();
    // 0.0012345678901 has more digits than a float can hold, so a hand-over in double precision
    // would fail this exact comparison.
    EXPECT_EQ(c2.p[0], static_cast<double>(0.0012345678901f));
    EXPECT_EQ(c2.p[1], static_cast<double>(-0.00071f));

    // Read back: pose and lens from the cameras, the fitted tangential terms kept.
    e.Camera(2).lens.p1 = 0.5;
    e.Camera(2).ResetPose();
    e.LoadCurrentCalibration();
    EXPECT_LT((e.Camera(2).position - rig.Cameras()[2].position).norm(), 1e-5);
    // The core's camera still holds about 0.0012 for this term, so 0.5 surviving shows that
    // loading restored the pose without overwriting it.
    EXPECT_EQ(e.Camera(2).lens.p1, 0.5);

    // The residual statistics with the variant's own ray model: the true
    // cameras' rays meet (with another lens model they would miss by
    // millimetres).
    for (int i = 0; i < e.CameraCount(); ++i) e.Camera(i).lens = WandFixtureVariant2::LensOf(rig.Cameras()[i]);
    // Needs the true lenses set just before: with p1 still at 0.5, the rays of camera 2 would miss
    // the others.
    e.ComputeResidualStatistics();
    auto display = std::make_unique<cCalibrationDisplay2>();
    e.CopyDisplay(*display);
    EXPECT_LT(display->residualMean, 1e-6);
    EXPECT_NEAR(display->recommendedResidual, 0.005, 1e-4);
    EXPECT_GE(display->residualMaximum, display->residualMean);
    // A spread of 0.00002 and a mean of 0.0001 would give 0.002 + 0.0001 + 0.005 = 0.0071. From a
    // spread of 0.00005 on, the limit of 0.01 takes over. Near-zero residuals leave the base of
    // 0.005 expected above.
    EXPECT_NEAR(display->recommendedResidual,
                std::min(100.0 * display->residualSpread + display->residualMean + 0.005, 0.01), 1e-12);
}

}  // namespace
