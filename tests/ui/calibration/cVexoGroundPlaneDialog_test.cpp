/*
 * Drives the ground plane page of the calibration pane with two test cameras and checks camera
 * positions, the stored offset, the messages recorded by asker and the pending calibration result.
 * A test lays markers on group 0 or sets a translation, calls the page's handler directly, then
 * reads the poses back from the core in metres. Setting the ground plane moves the cameras, so the
 * loops put poses and markers back before each pass; otherwise one case would start from the
 * result of the one before.
 */
#include "ui/calibration/cVexoGroundPlaneDialog.h"

#include "app/cameras/SyncGroup.h"
#include "app/core/cModuleInterface.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/ui/calibration/CalibrationPaneFixture.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using namespace CalibrationPaneTest;

// Two cameras in group 0 at known poses, the pane on the "Ground Plane" tab.
class GroundPlaneTest : public CalibrationDialogTest {
protected:
    // The base set-up comes first because the cameras are added to its core. The poses can be
    // written only once both serials are registered.
    void SetUp() override {
        CalibrationDialogTest::SetUp();
        for (int serial : {601, 602}) core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11), true);
        ResetPoses();
        MakePane(false);
        tabs->SetCurrentView(1);
    }
    // Camera 601 at (1, 2, 3) and 602 at (-1, 2, 0), both unrotated.
    void ResetPoses() {
        const float positions[2][3] = {{1.0f, 2.0f, 3.0f}, {-1.0f, 2.0f, 0.0f}};
        for (int i = 0; i < 2; ++i) {
            // Relies on the serials being consecutive: i = 0 gives 601 and i = 1 gives 602.
            TrackerCamera* camera = core->CameraBySerial(601 + i);
            CameraCalibration calibration = camera->Calibration();
            for (int k = 0; k < 3; ++k) calibration.position[k] = positions[i][k];
            // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, so this writes the identity.
            for (int k = 0; k < 9; ++k) calibration.orientation[k] = (k % 4 == 0) ? 1.0f : 0.0f;
            camera->SetCalibration(calibration);
        }
    }
    // Three floor markers of an L: corner at the origin, 0.4 m along z, 0.2 m along x.
    void LayMarkers(int count = 3) {
        std::vector<TrackableFrameMarker> markers(3);
        markers[1].z = 0.4f;
        markers[2].x = 0.2f;
        // Trims from the end: a count of 2 keeps the corner and the z arm, 0 leaves no markers.
        markers.resize(static_cast<size_t>(count));
        core->CameraGroupAt(0)->SetMarkers(markers);
    }
    Eigen::Vector3f Position(int serial) {
        const CameraCalibration c = core->CameraBySerial(serial)->Calibration();
        return {c.position[0], c.position[1], c.position[2]};
    }
    int StoredOffset() {
        // Starts at a value that no case expects, so a failed read that leaves it untouched also
        // fails the caller's comparison.
        int value = -1;
        EXPECT_TRUE(cModuleInterface::Instance()->GetIntSetting(cVexoGroundPlaneDialog::kOffsetKey, value));
        return value;
    }
};

TEST_F(GroundPlaneTest, VerticalOffsetLiftsGroupZeroAndIsStoredWhatEverWasTyped) {
    struct Case {
        const char* typed;
        int offset_mm;
    };
    // Text without a leading number counts as 0, and a trailing unit is dropped. "120mm" has to
    // stay last, because the check after the loop expects 120.
    const Case cases[] = {{"", 0}, {"abc", 0}, {"55", 55}, {"120mm", 120}};
    ground->OffsetEdit()->setText("0");
    LayMarkers();
    ground->OnSetGroundPlane();
    // The message is evaluated only when the assertion fails, so asked[0] is not read from an
    // empty list.
    ASSERT_TRUE(asker.asked.empty()) << asker.asked[0].mainInstruction.toStdString();
    // The height reached with a zero offset is the baseline; each case is measured against it, so
    // 55 mm must appear as a 0.055 m rise in y alone.
    const Eigen::Vector3f level = Position(601);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ResetPoses();
        LayMarkers();
        ground->OffsetEdit()->setText(QString::fromLatin1(c.typed));
        ground->OnSetGroundPlane();
        EXPECT_EQ(StoredOffset(), c.offset_mm);
        EXPECT_EQ(ground->Offset_mm(), c.offset_mm);
        EXPECT_NEAR(Position(601).y() - level.y(), c.offset_mm / 1000.0, 1e-5);
        EXPECT_NEAR(Position(601).x(), level.x(), 1e-5);
        EXPECT_NEAR(Position(601).z(), level.z(), 1e-5);
    }
    ground->BuildTranslationGrid();
    // The edit last held "120mm"; after the rebuild it shows the bare number.
    EXPECT_EQ(ground->OffsetEdit()->text(), "120");
    SaveScreenshot(*tabs, "ground-plane-set");
}

TEST_F(GroundPlaneTest, WithoutThreeMarkersNothingMovesAndTheErrorShows) {
    for (int count : {0, 2}) {
        SCOPED_TRACE(count);
        ResetPoses();
        LayMarkers(count);
        module->SetPendingResult("Low Quality Good (MeanErr 0.400 mm)");
        // With this setting a successful run would empty the pending result, so finding it intact
        // shows that the failure stopped the hand-over.
        module->Holder().settings.applyResult = 1;
        // Messages accumulate across passes, and the check below expects exactly one.
        asker.asked.clear();
        ground->OnSetGroundPlane();
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_EQ(asker.asked[0].windowTitle, "Set Ground Plane");
        EXPECT_EQ(asker.asked[0].mainInstruction, "Unable To Set Ground Plane");
        EXPECT_TRUE(Position(601).isApprox(Eigen::Vector3f(1, 2, 3)));
        EXPECT_EQ(module->PendingResult(), "Low Quality Good (MeanErr 0.400 mm)");  // not handed on
    }
}

TEST_F(GroundPlaneTest, PendingResultIsHandedOnOnlyWithContinuousApply) {
    for (int applyResult : {0, 1}) {
        SCOPED_TRACE(applyResult);
        ResetPoses();
        LayMarkers();
        // Set again on each pass, as a run with applyResult 1 empties it.
        module->SetPendingResult("High Quality Great (MeanErr 0.300 mm)");
        module->Holder().settings.applyResult = applyResult;
        ground->OnSetGroundPlane();
        EXPECT_EQ(module->PendingResult().empty(), applyResult == 1);
    }
}

TEST_F(GroundPlaneTest, TranslationMovesGroupZeroInMillimetresAndUndoMovesItBack) {
    // The group moves z the other way in a right-handed system.
    const float z = core->ApplicationSettings().RightHandedSystem == 1 ? -0.04f : 0.04f;
    // Camera 601 goes from x = 1 to 1 + 1.0 = 2 and from y = 2 to 2 - 0.25 = 1.75.
    ground->SetTranslation_mm(1000.0, -250.0, 40.0);
    ground->OnApplyTranslation();
    EXPECT_TRUE(Position(601).isApprox(Eigen::Vector3f(2.0f, 1.75f, 3.0f + z), 1e-5f)) << Position(601);
    EXPECT_TRUE(Position(602).isApprox(Eigen::Vector3f(0.0f, 1.75f, z), 1e-5f)) << Position(602);
    ground->OnUndoTranslation();
    EXPECT_TRUE(Position(601).isApprox(Eigen::Vector3f(1.0f, 2.0f, 3.0f), 1e-5f));
    // The grid's edits are the values used.
    CZelPropertyGridItem* x = ground->Grid()->Root().Child(0)->Child(0);
    x->SetNumber(500.0);
    // The signal is emitted by hand to stand for a user's edit, before the page's value is read.
    emit ground->Grid()->ValueChanged(x);
    EXPECT_DOUBLE_EQ(ground->Translation_mm(0), 500.0);
    ground->OnApplyTranslation();
    // 1.0 + 0.5 holds only because the undo above returned the camera to x = 1.
    EXPECT_NEAR(Position(601).x(), 1.5f, 1e-5f);
    EXPECT_TRUE(asker.asked.empty());
}

}  // namespace
