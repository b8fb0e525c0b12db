/*
 * Checks that the Trefoil dialog works straight on a camera's modules rather than on a copy that
 * waits for OK. The fixture makes a core with one virtual camera and keeps its UID. Each test
 * gives the dialog a UID, calls OnInitDialog, and then compares the grid with the settings held in
 * TrefoilModule and TrefoilProcessingModule. One test edits rows through Edit; the other passes a
 * UID that has no camera and expects the settings to stay untouched.
 */
#include "ui/dialogs/CTrefoilTrackSettings.h"

#include "app/cameras/TrackerCamera.h"
#include "camera/Camera.h"
#include "tests/ui/dialogs/DialogTestSupport.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelPropertyGrid.h"

#include <QCheckBox>
#include <gtest/gtest.h>

namespace {

using DialogTest::CoreWithTakes;

class ClipDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = fixture.core->CreateVirtualCamera(12, 4);
        ASSERT_NE(camera, nullptr);
        cameraID = camera->Device()->UID();
    }
    // Sets the row's text, then emits ValueChanged by hand so that the dialog hears of the edit as
    // it would from the grid. A caption that isn't found fails the ASSERT, which returns from this
    // helper only: the calling test runs on.
    void Edit(CTrefoilTrackSettings& dialog, const char* caption, const QString& text) {
        CZelPropertyGridItem* item = dialog.FindItem(QString::fromLatin1(caption));
        ASSERT_NE(item, nullptr) << caption;
        item->SetValueText(text);
        emit dialog.Grid().ValueChanged(item);
    }
    CoreWithTakes fixture;
    TrackerCamera* camera = nullptr;
    int cameraID = -1;
};

TEST_F(ClipDialogTest, EditsAreLiveAndTheArrangementPresetsShowAtOnce) {
    CTrefoilTrackSettings dialog(*fixture.core);
    dialog.SetCameraID(cameraID);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trefoil Arrangement Tracking"));
    struct Row {
        const char* caption;
        const char* text;
    };
    for (const Row& row : {Row{"Distance12 (mm)", "116.052"}, Row{"Distance23 (mm)", "69.621"},
                           Row{"Marker Arrangement", "Trefoil-Like"}, Row{"Clarent", "True"},
                           Row{"Z Axis", "1.000"}, Row{"Scale Roll", "1.000"},
                           Row{"Pivot Y (mm)", "-120.000"}, Row{"Replace Orignal", "False"},
                           Row{"Processed Scale", "2.000"}, Row{"Highlight 2D Markers", "False"}})
        EXPECT_EQ(dialog.FindItem(QString::fromLatin1(row.caption))->ValueText(),
                  QString::fromLatin1(row.text))
            << row.caption;

    // One edit reaches two modules: the arrangement and the three distances in the first, the
    // pivot in the second.
    Edit(dialog, "Marker Arrangement", QStringLiteral("Pannier-Like"));
    const CameraLibrary::TrefoilSettings& clip = camera->TrefoilModule()->Settings();
    EXPECT_EQ(clip.arrangement, 1);
    EXPECT_DOUBLE_EQ(clip.distance12, 49.961);
    EXPECT_DOUBLE_EQ(clip.distance13, 112.014);
    EXPECT_DOUBLE_EQ(clip.distance23, 94.539);
    const CameraLibrary::TrefoilProcessingSettings& processing =
        camera->TrefoilProcessingModule()->Settings();
    EXPECT_DOUBLE_EQ(processing.pivotX, 130.0);
    EXPECT_DOUBLE_EQ(processing.pivotY, 0.0);
    EXPECT_DOUBLE_EQ(processing.pivotZ, 50.0);
    // The rows have to be filled again as well: Distance12 read 116.052 when the dialog opened and
    // must read 49.961 now.
    EXPECT_EQ(dialog.FindItem(QStringLiteral("Distance12 (mm)"))->ValueText(),
              QStringLiteral("49.961"));
    EXPECT_EQ(dialog.FindItem(QStringLiteral("Pivot X (mm)"))->ValueText(),
              QStringLiteral("130.000"));

    Edit(dialog, "Scale Yaw", QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(camera->TrefoilProcessingModule()->Settings().scaleYaw, 2.5);
    dialog.EnableBox()->click();
    EXPECT_TRUE(camera->TrefoilModule()->Settings().enabled);
    // Cancel after a change: the change stays in the module.
    Edit(dialog, "Distance13 (mm)", QStringLiteral("100.5"));
    dialog.resize(360, 700);
    dialog.show();
    DialogTest::SaveScreenshot(dialog, QStringLiteral("clip-tracking"));
    dialog.reject();
    EXPECT_DOUBLE_EQ(camera->TrefoilModule()->Settings().distance13, 100.5);
}

TEST_F(ClipDialogTest, ACameraThatIsGoneShowsThePictureAndAnEmptyGrid) {
    // A copy, taken before the dialog exists, so that the comparison at the end sees any write.
    const CameraLibrary::TrefoilSettings before = camera->TrefoilModule()->Settings();
    CTrefoilTrackSettings dialog(*fixture.core);
    dialog.SetCameraID(cameraID + 999);
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.Picture()->Markup().contains(QStringLiteral("<Image Source='14'/>")));
    dialog.show();
    EXPECT_GT(DialogTest::MarkerPixels(*dialog.Picture()), 40);
    EXPECT_EQ(dialog.Grid().Root().ChildCount(), 0);
    // The tick, the recentring and OK must all cope with having no camera, and must not fall back
    // on the fixture's real one.
    dialog.EnableBox()->click();
    dialog.OnRecenter();
    dialog.accept();
    EXPECT_EQ(camera->TrefoilModule()->Settings(), before);
}

}  // namespace
