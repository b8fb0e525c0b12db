/*
 * Tests the two dialogs that edit a camera's tracking modules, linear wand and projection. A
 * dialog is given a camera ID, OnInitDialog then loads the fields from that camera's module, and
 * accept() writes them back while reject() leaves the module alone. The order is fixed: the ID
 * must be set before OnInitDialog. The settings live in the module, so a later dialog with the
 * same ID shows what an earlier one applied.
 */
#include "ui/dialogs/CLinearTrackSettings.h"

#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "tests/ui/dialogs/DialogTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using DialogTest::CoreWithTakes;

class ModuleDialogsTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use `camera` and
    // its modules without checking them.
    void SetUp() override {
        camera = fixture.core->CreateVirtualCamera(12, 4);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(camera->Device(), nullptr);
        cameraID = camera->Device()->UID();
    }
    CoreWithTakes fixture;
    TrackerCamera* camera = nullptr;
    // The UID of the camera's device; dialogs get this number, not the pointer.
    int cameraID = -1;
};

TEST_F(ModuleDialogsTest, LinearWandShowsAndAppliesTheModulesSettings) {
    {
        CLinearTrackSettings dialog(*fixture.core);
        dialog.SetCameraID(cameraID);
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Linear Wand Tracking"));
        dialog.show();
        EXPECT_GT(DialogTest::MarkerPixels(*dialog.Picture()), 40);
        EXPECT_EQ(dialog.Distance(0)->text(), QStringLiteral("81.81"));
        EXPECT_EQ(dialog.Distance(1)->text(), QStringLiteral("140.89"));
        EXPECT_FALSE(dialog.EnableBox()->isChecked());
        dialog.EnableBox()->click();
        dialog.Distance(0)->setText(QStringLiteral("75.5"));
        // Field 0 goes to markerSpacing and field 1 to wandLength, so the bad text must arrive as
        // a wandLength of 0.0 without blocking accept().
        dialog.Distance(1)->setText(QStringLiteral("abc"));  // not a number: 0
        // The check box alone does not touch the module.
        EXPECT_FALSE(camera->LinearWandModule()->Settings().enabled);
        dialog.show();
        DialogTest::SaveScreenshot(dialog, QStringLiteral("linear-wand-tracking"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    const CameraLibrary::LinearWandSettings& s = camera->LinearWandModule()->Settings();
    EXPECT_TRUE(s.enabled);
    EXPECT_DOUBLE_EQ(s.markerSpacing, 75.5);
    EXPECT_DOUBLE_EQ(s.wandLength, 0.0);
    // Cancel keeps the module as it is.
    CLinearTrackSettings again(*fixture.core);
    again.SetCameraID(cameraID);
    again.OnInitDialog();
    EXPECT_TRUE(again.EnableBox()->isChecked());
    // Unticks the box, so that reject() has a real change to throw away.
    again.EnableBox()->click();
    again.reject();
    EXPECT_TRUE(camera->LinearWandModule()->Settings().enabled);
}

TEST_F(ModuleDialogsTest, ProjectionShowsAndAppliesTheModulesSettings) {
    {
        CProjectionTrackSettings dialog(*fixture.core);
        dialog.SetCameraID(cameraID);
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Diameter()->text(), QStringLiteral("11.1125"));
        dialog.EnableBox()->click();
        dialog.reject();  // Cancel: the module stays disabled
    }
    EXPECT_FALSE(camera->ProjectionModule()->Settings().enabled);
    {
        CProjectionTrackSettings dialog(*fixture.core);
        dialog.SetCameraID(cameraID);
        dialog.OnInitDialog();
        dialog.Diameter()->setText(QStringLiteral("14"));
        dialog.show();
        DialogTest::SaveScreenshot(dialog, QStringLiteral("projection-tracking"));
        dialog.accept();
    }
    // A new dialog reads the module again: the typed "14" comes back as "14.0000", formatted from
    // the stored number with four decimals.
    CProjectionTrackSettings reopened(*fixture.core);
    reopened.SetCameraID(cameraID);
    reopened.OnInitDialog();
    EXPECT_EQ(reopened.Diameter()->text(), QStringLiteral("14.0000"));
}

TEST_F(ModuleDialogsTest, ACameraThatIsGoneLeavesEmptyFieldsAndApplyChangesNothing) {
    // A copy, not a reference; a reference would compare the settings with themselves at the end.
    const CameraLibrary::LinearWandSettings before = camera->LinearWandModule()->Settings();
    CLinearTrackSettings linear(*fixture.core);
    linear.SetCameraID(cameraID + 1000);
    linear.OnInitDialog();
    EXPECT_TRUE(linear.Distance(0)->text().isEmpty());
    linear.Distance(0)->setText(QStringLiteral("5"));
    linear.accept();
    EXPECT_EQ(camera->LinearWandModule()->Settings(), before);
    CProjectionTrackSettings projection(*fixture.core);
    // The second kind of unknown camera: an ID that was never set. accept() must still close the
    // dialog.
    projection.SetCameraID(-1);
    projection.OnInitDialog();
    EXPECT_TRUE(projection.Diameter()->text().isEmpty());
    projection.accept();
    EXPECT_EQ(projection.result(), QDialog::Accepted);
}

}  // namespace
