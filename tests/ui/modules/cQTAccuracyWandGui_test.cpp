// The accuracy tool's window over the process-wide core, whose wand
// calibration module (its cModuleSource linked in with the accuracy module)
// supplies the wand's settings.

#include "ui/modules/cQTAccuracyWandGui.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "modules/accuracy/cModuleAccuracyWand.h"
#include "tests/app/AppTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// One run takes the pane through its states: built with the length hidden, searching after the
// first UpdateUI, then measuring once frames with a wand arrive. Each UpdateUI carries the
// module's state to the labels, so the checks follow it.
TEST(cQTAccuracyWandGui, ShowsTheSearchThenTheMeasuredWand) {
    CameraLibrary::CameraManager manager{{}};
    // The test owns the core through this pointer. Being declared after the manager, it is
    // destroyed before it.
    std::unique_ptr<cAppCore> core{cAppCore::Instance()};
    cQTAccuracyWandGui::Register();
    double now = 50.0;
    // The module reads the clock through a reference to now, which must therefore outlive it.
    auto module = std::make_unique<cModuleAccuracyWand>([&now] { return now; });
    auto* pane = static_cast<QWidget*>(module->CreatePaneWindow(nullptr));
    ASSERT_NE(pane, nullptr);
    pane->resize(360, 608);
    pane->show();
    auto* length = pane->findChild<QLabel*>(QStringLiteral("labelWandLength"));
    auto* error = pane->findChild<QLabel*>(QStringLiteral("labelWandError"));
    auto* lengthCaption = pane->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_TRUE(length && error && lengthCaption);
    EXPECT_FALSE(length->isVisible());  // hidden until the first refresh

    const QString folder = TarvexTest::TestOutputDir() + "/ui/modules";
    QDir().mkpath(folder);
    module->UpdateUI();
    EXPECT_TRUE(length->isVisible());
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(lengthCaption->isVisible());
    EXPECT_TRUE(length->text().contains("Searching for 1000mm"));
    QApplication::processEvents();
    EXPECT_TRUE(pane->grab().save(folder + "/accuracy-tool-searching.png"));

    // A wand of the calibration's default length (0.5 m, centre 0.175 m).
    now += 1.5;
    for (int n = 0; n < 20; ++n) {
        // The three markers lie on one line along x, with gaps of 0.175 and 0.325 that add up to
        // the 0.5 length.
        cFrameMarkerList markers{{0, 1, 0, 1, 0.014f}, {0.175f, 1, 0, 2, 0.014f}, {0.5f, 1, 0, 3, 0.014f}};
        now += 0.01;
        module->OnFrame(now, n, markers);
        module->UpdateUI();
    }
    EXPECT_TRUE(lengthCaption->isVisible());
    EXPECT_TRUE(error->isVisible());
    // Only the unit is checked here, not the measured number.
    EXPECT_TRUE(length->text().contains(" mm</p>"));
    EXPECT_TRUE(error->text().contains(" %</p>"));
    QApplication::processEvents();
    EXPECT_TRUE(pane->grab().save(folder + "/accuracy-tool-measuring.png"));
    // The factory is registered process-wide, so it is cleared after the module that used it is
    // gone.
    module.reset();
    cModuleAccuracyWand::PaneFactory::Set({});
}

}  // namespace
