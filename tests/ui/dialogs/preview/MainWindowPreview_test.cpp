// The skeleton page's preview inside the main window: the window's tick
// renders it while the page shows, its drawing hooks let the page draw its
// own view (and leave the window's texts out of it), and the close lets the
// preview go before the renderer's engine does.

#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "tests/support/render/GLProbe.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/cSkeletonDialog.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/view/CDXViewWnd.h"
#include "ui/widgets/ZelProfile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A main window with the dialog pages, its skeleton page floating and large
// enough for the spheres, the preview bound by its first paint.
class MainWindowPreview : public ::testing::Test {
protected:
    PaneTest::UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    PaneTest::ScriptedAsker asker;
    std::unique_ptr<QSettings> profileFile;
    std::unique_ptr<CMainFrame> window;
    CDialogPanes* panesPointer = nullptr;

    void SetUp() override {
        profileFile = std::make_unique<QSettings>(QString::fromStdString(folders.Path() + "/profile.ini"),
                                                  ZelProfile::Format());
        QSettings& profile = *profileFile;
        profile.setValue(QStringLiteral("Settings/QuickStart"), 0);
        profile.setValue(QStringLiteral("Settings/CheckNews"), 0);
        CMainFrameSeams seams;
        seams.core = new cAppCore();
        seams.ownsCore = true;
        seams.asker = &asker;
        seams.profile = &profile;
        seams.clock = [] { return 100.0; };
        seams.runTimer = false;
        seams.createVoice = false;
        window = std::make_unique<CMainFrame>(seams);
        ASSERT_NE(CDXEngine::Instance(), nullptr);
        auto own = std::make_unique<CDialogPanes>(*window);
        panesPointer = own.get();
        window->AddPanes(std::move(own));
        cSkeletonDialog& page = *panesPointer->Skeleton();
        ASSERT_NE(page.PreviewWindow(), nullptr);

        window->resize(1200, 1000);
        window->show();
        QDockWidget& dock = *window->Pane(CDialogPanes::kSkeletonDock);
        dock.setFloating(true);
        dock.resize(420, 1000);
        dock.show();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(page.isVisible());
        ASSERT_GE(page.PreviewWindow()->height(), 500);
        // The first paint binds the preview right after itself (waits for the
        // window system to expose the window).
        QElapsedTimer waited;
        waited.start();
        while (!page.PreviewInitialised() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(page.PreviewInitialised());
        ASSERT_TRUE(page.PreviewWindow()->IsBound());
        // The window rests: the moves and resizes of the set-up are over.
        ASSERT_TRUE(Rested());
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
    }
    CDialogPanes& Panes() const { return *panesPointer; }
    cSkeletonDialog& Page() const { return *panesPointer->Skeleton(); }
    // Events are handled until the preview draws again.
    bool Rested() const {
        QElapsedTimer waited;
        waited.start();
        while (Page().PreviewWindow()->Suspended && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !Page().PreviewWindow()->Suspended;
    }
};

TEST_F(MainWindowPreview, TheTickDrawsTheTemplateIntoThePreviewAndTheCloseReleasesIt) {
    CDialogPanes& panes = Panes();
    cSkeletonDialog& page = Page();
    EXPECT_TRUE(page.TimerRunning(cSkeletonDialog::kCameraCheckTimer));
    EXPECT_TRUE(panes.ShowsScene());

    window->OnUpdateTick();
    const QImage before = page.PreviewWindow()->ReadFrame();
    QComboBox& chooser = page.Chooser();
    const int index = chooser.findText(QStringLiteral("    Baseline (36)"));
    ASSERT_GE(index, 0);
    chooser.setCurrentIndex(index);
    emit chooser.activated(index);
    window->OnUpdateTick();
    const QImage frame = page.PreviewWindow()->ReadFrame();
    SaveFrame(frame, QStringLiteral("skeleton-preview-in-main-window"));
    // The spheres came with the template: the pixels of the markers in view
    // changed (those behind the figure stay hidden by it, those in front of
    // its lit side differ little from it).
    int changed = 0, probed = 0;
    for (const SkeletonTemplates::TemplateMarker& m : page.TemplateTable()) {
        float p[2];
        if (!page.PreviewWindow()->Camera().WorldToScreen(p, m.position)) continue;
        const int x = static_cast<int>(std::floor(p[0])), y = static_cast<int>(std::floor(p[1]));
        if (x < 2 || y < 2 || x >= frame.width() - 2 || y >= frame.height() - 2) continue;
        ++probed;
        const Rgba a = PixelAt(before, x, y), b = PixelAt(frame, x, y);
        if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30) ++changed;
    }
    EXPECT_GE(probed, 30);
    EXPECT_GE(changed, probed / 3);
    // The counts are the page's; the corners stay the tab background.
    EXPECT_TRUE(ColourNear(frame, 3, 3, {60, 60, 60, 255}, 3));

    window->close();
    window.reset();
    EXPECT_EQ(CDXEngine::Instance(), nullptr);
}

TEST_F(MainWindowPreview, MovesAndResizesPauseThePreviewUntilTheWindowRests) {
    CDXViewWnd& preview = *Page().PreviewWindow();
    QMoveEvent moved(window->pos() + QPoint(40, 0), window->pos());
    QCoreApplication::sendEvent(window.get(), &moved);
    EXPECT_TRUE(preview.Suspended);
    QResizeEvent sized(window->size() + QSize(0, 30), window->size());
    QCoreApplication::sendEvent(window.get(), &sized);
    EXPECT_TRUE(preview.Suspended);
    EXPECT_TRUE(Rested());
    EXPECT_FALSE(preview.Suspended);
}

TEST_F(MainWindowPreview, ADeviceResetMakesThePreviewsRenderablesAgain) {
    cSkeletonDialog& page = Page();
    ASSERT_NE(page.Spheres(), nullptr);
    // Renderables gone with a device (as after a failed creation) are made
    // again at the next reset.
    page.OnPreviewDeviceDestroyed();
    ASSERT_EQ(page.Spheres(), nullptr);
    CDXEngine::Instance()->SimulateDeviceLoss();
    CDXEngine::Instance()->Render();
    EXPECT_NE(page.Spheres(), nullptr);
    EXPECT_NE(page.StatusIcon(), nullptr);
    EXPECT_TRUE(page.PreviewWindow()->HasSwapChain());
}

}  // namespace
