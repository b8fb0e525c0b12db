/*
 * Tests the coordinate tools pane by typing into its fields and clicking its buttons, then reading
 * the result from a camera's calibration. The fixture builds the core, places one camera at (1, 2,
 * 3), registers the pane factory and only then asks the module for its pane. Translations are
 * typed in millimetres while camera positions are in metres. A failing ground plane opens a modal
 * box, which a timer queued beforehand reads and closes.
 */
#include "ui/modules/cQTCoordinateGui.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "modules/coordinates/cModuleCoordinateSystemTools.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// The module's pane built through the registered factory, over the
// process-wide core with one camera in group 0.
class CoordinateGui : public ::testing::Test {
protected:
    void SetUp() override {
        core.reset(cAppCore::Instance());
        // TearDown puts this back to 1 while the core still exists.
        core->ApplicationSettings().RightHandedSystem = 0;
        camera = core->AddCameraDevice(new TarvexTest::AppTestCamera(301, 11, true), true);
        // This is a copy, so the new position takes effect only through SetCalibration. The three
        // coordinates differ so that a mix-up of axes would show.
        CameraCalibration c = camera->Calibration();
        c.position[0] = 1, c.position[1] = 2, c.position[2] = 3;
        camera->SetCalibration(c);
        cQTCoordinateGui::Register();
        pane = static_cast<QWidget*>(module->CreatePaneWindow(nullptr));
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(module->CreatePaneWindow(nullptr), pane);
        pane->resize(260, 360);
        pane->show();
    }
    // The module goes first, then the factory it used, and the core last because its settings are
    // still written here. The default locale is process-wide, so it is reset for the tests that
    // follow.
    void TearDown() override {
        module.reset();
        cModuleCoordinateSystemTools::PaneFactory::Set({});
        QLocale::setDefault(QLocale::c());
        core->ApplicationSettings().RightHandedSystem = 1;
        core.reset();
    }

    template <class T>
    T* Child(const char* name) {
        // Finds the widget by type and object name, which ties the tests to the names in the form.
        // A miss is recorded with the name, but an EXPECT does not stop the caller.
        T* child = pane->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Type(const char* field, const QString& text) { Child<QLineEdit>(field)->setText(text); }
    std::array<float, 3> Position() const {
        const CameraCalibration c = camera->Calibration();
        return {c.position[0], c.position[1], c.position[2]};
    }

    // Declared before the core so that it is destroyed after it.
    CameraLibrary::CameraManager manager{{}};
    std::unique_ptr<cAppCore> core;
    TrackerCamera* camera = nullptr;
    std::unique_ptr<cModuleCoordinateSystemTools> module = std::make_unique<cModuleCoordinateSystemTools>();
    QWidget* pane = nullptr;
};

TEST_F(CoordinateGui, ShowsTheToolsWithTheirNamesAndTexts) {
    EXPECT_EQ(Child<QGroupBox>("groupBox_2")->title(), "Ground Plane");
    EXPECT_EQ(Child<QGroupBox>("groupBox")->title(), "Capture Volume Translation");
    EXPECT_EQ(Child<QPushButton>("SetGroundPlaneButton")->text(), "Set Ground Plane");
    EXPECT_EQ(Child<QPushButton>("ResetGroundPlaneButton")->text(), "Reset Ground Plane");
    EXPECT_EQ(Child<QPushButton>("UndoTranslateButton")->text(), "Undo");
    EXPECT_EQ(Child<QPushButton>("ApplyTranslationButton")->text(), "Apply Translation");
    EXPECT_EQ(Child<QLabel>("XLabel")->text(), "X (mm)");
    EXPECT_EQ(Child<QLabel>("label_4")->text(), "Y (mm)");
    EXPECT_EQ(Child<QLabel>("label")->text(), "Z (mm)");
    EXPECT_EQ(Child<cQTCoordinateGui>("cQTCoordinateGui")->windowTitle(), "cQTCoordinateGui");

    // These values are only there to fill the picture; nothing is applied, so the camera stays
    // put.
    Type("XAxisTranslate", "100");
    Type("ZAxisTranslate", "-25.5");
    const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
    QDir().mkpath(folder);
    EXPECT_TRUE(pane->grab().save(folder + "/coordinate-system-tools.png"));
}

// Typed numbers read the same whatever the user's locale: a German one would
// take "12.5" for 125.
TEST_F(CoordinateGui, TypedTranslationMovesTheCamerasAndUndoMovesThemBack) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Type("XAxisTranslate", "12.5");
    // An empty field counts as 0, so y stays at 2.0.
    Type("YAxisTranslate", "");
    // The leading blank and the unit are accepted: -25.5 mm is -0.0255 m, which takes z from 3 to
    // 2.9745. In the same way 12.5 mm takes x from 1 to 1.0125.
    Type("ZAxisTranslate", " -25.5 mm");
    Child<QPushButton>("ApplyTranslationButton")->click();
    const auto moved = Position();
    EXPECT_NEAR(moved[0], 1.0125f, 1e-5);
    EXPECT_NEAR(moved[1], 2.0f, 1e-5);
    EXPECT_NEAR(moved[2], 2.9745f, 1e-5);
    Child<QPushButton>("UndoTranslateButton")->click();
    const auto back = Position();
    EXPECT_NEAR(back[0], 1.0f, 1e-5);
    EXPECT_NEAR(back[1], 2.0f, 1e-5);
    EXPECT_NEAR(back[2], 3.0f, 1e-5);
}

TEST_F(CoordinateGui, AFailedGroundPlaneShowsTheFailureBox) {
    // Four markers in a row along x, one more than the three the message asks for.
    std::vector<TrackableFrameMarker> markers(4);
    for (int i = 0; i < 4; ++i) markers[static_cast<std::size_t>(i)].x = static_cast<float>(i);
    core->CameraGroupAt(0)->SetMarkers(markers);
    QString text, informative;
    bool okDefault = false;
    // The box runs its own event loop inside click(), so the reader has to be queued before the
    // click. It runs in that loop, and the locals it fills are ready when click() returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        informative = box->informativeText();
        // OK must be both the default button and the only one.
        okDefault = box->defaultButton() == box->button(QMessageBox::Ok) && box->buttons().size() == 1;
        const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
        QDir().mkpath(folder);
        box->grab().save(folder + "/coordinate-system-tools-failure.png");
        // Closing the box ends its loop and lets click() return; without this the test would hang.
        box->accept();
    });
    Child<QPushButton>("SetGroundPlaneButton")->click();
    EXPECT_EQ(text, "Unable to set ground plane.");
    EXPECT_EQ(informative, "Please make sure you have 3 markers in view, or the 3 ground plane markers selected.");
    EXPECT_TRUE(okDefault);
    // Compared exactly, since a failed ground plane must leave the position untouched rather than
    // nearly the same.
    const auto still = Position();
    EXPECT_EQ(still[0], 1.0f);
    EXPECT_EQ(still[1], 2.0f);
    EXPECT_EQ(still[2], 3.0f);
}

}  // namespace
