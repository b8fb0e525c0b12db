/*
 * Tests how the coordinate tools read a millimetre field, shift the cameras of group 0 by three
 * such fields, and set a ground plane from the group's markers. Field reading is a plain table of
 * texts and values. The other tests share a fixture that puts three cameras at known positions
 * into the process-wide core, call the module, and then read the calibrations back from the
 * cameras. Fields are in millimetres and camera positions in metres, so expected shifts are a
 * thousandth of the typed number.
 */
#include "modules/coordinates/cModuleCoordinateSystemTools.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "mocapcore/ActiveMarkerList.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// The name becomes part of the generated test's name, so it must be unique and made of letters and
// digits.
struct FieldCase {
    std::string name;
    std::string text;
    float millimetres;
};

class FieldTexts : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTexts, ReadAsMillimetresAsFarAsTheNumberGoes) {
    // Exact comparison works because the expected values, such as -25.5 and 7.25, have exact float
    // forms.
    EXPECT_EQ(cModuleCoordinateSystemTools::ReadMillimetres(GetParam().text), GetParam().millimetres);
}

// Reading stops at the first character that cannot continue the number, so "12,5" gives 12 while
// "1.5e2" gives 150. A text without a leading number, a non-finite one and one beyond the range
// all give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldTexts,
    ::testing::Values(FieldCase{"Integer", "100", 100.0f}, FieldCase{"Empty", "", 0.0f},
                      FieldCase{"NegativeFraction", "-25.5", -25.5f}, FieldCase{"LeadingSpaces", "  \t12", 12.0f},
                      FieldCase{"TrailingLetters", "12abc", 12.0f}, FieldCase{"LettersOnly", "abc", 0.0f},
                      FieldCase{"PlusSign", "+7.25", 7.25f}, FieldCase{"CommaStopsTheNumber", "12,5", 12.0f},
                      FieldCase{"Exponent", "1.5e2", 150.0f}, FieldCase{"DoubleSign", "+-3", 0.0f},
                      FieldCase{"NotFinite", "inf", 0.0f}, FieldCase{"NotANumber", "nan", 0.0f},
                      FieldCase{"OutOfRange", "1e999", 0.0f}),
    [](const auto& info) { return info.param.name; });

// The process-wide core (the module interface's) with three cameras in group 0.
class CoordinateTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture owns the core from here until TearDown releases it.
        core.reset(cAppCore::Instance());
        core->ApplicationSettings().RightHandedSystem = 0;
        for (const auto& at : kCameras) {
            TrackerCamera* camera =
                core->AddCameraDevice(new TarvexTest::AppTestCamera(200 + core->CameraCount(), 11, true), true);
            // Only the position is replaced; the other calibration values go back as they were
            // read.
            CameraCalibration c = camera->Calibration();
            for (int axis = 0; axis < 3; ++axis) c.position[axis] = at[static_cast<std::size_t>(axis)];
            camera->SetCalibration(c);
            cameras.push_back(camera);
        }
        // A fatal failure here keeps the test body from running, so the tests can index three
        // cameras.
        ASSERT_EQ(core->CameraGroupAt(0)->CameraCount(), 3);
    }
    void TearDown() override {
        // Must come before the reset, which leaves the pointer null.
        core->ApplicationSettings().RightHandedSystem = 1;
        core.reset();
    }

    // Compares with the starting positions, not the previous ones, so the arguments are the total
    // shift since SetUp.
    void ExpectShiftedBy(float dx, float dy, float dz) {
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            const CameraCalibration c = cameras[i]->Calibration();
            EXPECT_NEAR(c.position[0], kCameras[i][0] + dx, 1e-5) << i;
            EXPECT_NEAR(c.position[1], kCameras[i][1] + dy, 1e-5) << i;
            EXPECT_NEAR(c.position[2], kCameras[i][2] + dz, 1e-5) << i;
        }
    }

    static constexpr std::array<std::array<float, 3>, 3> kCameras{{{2, 2, 0.5f}, {-2, 2.5f, 1}, {0, 3, -2}}};
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    std::vector<TrackerCamera*> cameras;
    cModuleCoordinateSystemTools module;
};

TEST_F(CoordinateTools, ApplyTranslationMovesGroup0AndUndoMovesItBack) {
    // The empty field counts as 0, so y stays put while x moves by 0.1 and z by -0.0255.
    module.ApplyTranslation("100", "", "-25.5", false);
    ExpectShiftedBy(0.1f, 0.0f, -0.0255f);
    module.ApplyTranslation("100", "", "-25.5", true);
    ExpectShiftedBy(0.0f, 0.0f, 0.0f);
}

TEST_F(CoordinateTools, UndoTakesBackWhatTheFieldsHoldThen) {
    module.ApplyTranslation("100", "0", "0", false);
    // Undo subtracts the fields it is given and does not recall the earlier call: 0.1 - 0.05
    // leaves 0.05.
    module.ApplyTranslation("50", "0", "0", true);
    ExpectShiftedBy(0.05f, 0.0f, 0.0f);
}

// Three floor markers of a synthetic scene, standing still, as group 0's
// markers: they become the origin and axes of the ground plane.
TEST_F(CoordinateTools, SetGroundPlaneTakesThreeFloorMarkersOfTheScene) {
    SyntheticScene::Scene scene(7, 100.0);
    // The legs are 0.75 and 1 long and meet at a right angle in the last marker, so the corner is
    // not simply the first one listed.
    for (const Eigen::Vector3d& at : {Eigen::Vector3d(1.75, 0.2, 1), Eigen::Vector3d(1, 0.2, 2),
                                      Eigen::Vector3d(1, 0.2, 1)}) {
        SyntheticScene::MarkerTrack track;
        track.centre = at;
        track.amplitude = {0, 0, 0};
        scene.AddMarker(track);
    }
    std::vector<TrackableFrameMarker> markers;
    for (const Eigen::Vector3d& p : scene.MarkerPositions(0.0)) {
        TrackableFrameMarker m;
        m.x = static_cast<float>(p.x()), m.y = static_cast<float>(p.y()), m.z = static_cast<float>(p.z());
        markers.push_back(m);
    }
    core->CameraGroupAt(0)->SetMarkers(markers);
    EXPECT_TRUE(module.SetGroundPlane());
    // The corner (1, 0.2, 1) becomes the origin: a camera there would sit at 0;
    // the one 0.2 m below the first leg's end's height stays as far above.
    const CameraCalibration c = cameras[0]->Calibration();
    // Camera 0 starts at height 2 and the markers lie at 0.2, which leaves 1.8.
    EXPECT_NEAR(c.position[1], 1.8f, 1e-4);
    EXPECT_EQ(core->CameraGroupAt(0)->MarkerCount(), 0);
}

TEST_F(CoordinateTools, SetGroundPlaneFailsWithFourMarkersInViewAndNoneSelected) {
    // Three unselected markers suffice in the test above; with a fourth the call must fail and
    // leave the cameras where they were.
    std::vector<TrackableFrameMarker> markers(4);
    for (int i = 0; i < 4; ++i) markers[static_cast<std::size_t>(i)].x = static_cast<float>(i);
    core->CameraGroupAt(0)->SetMarkers(markers);
    EXPECT_FALSE(module.SetGroundPlane());
    ExpectShiftedBy(0, 0, 0);
}

}  // namespace
