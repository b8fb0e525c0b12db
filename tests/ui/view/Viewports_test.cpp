// The main window's four viewports drawn by its update tick: the main one in
// the centre, three in their panes, each with its caption and view type; the
// window's and each viewport's picture go to the screenshots folder.

#include "core/DisplaySettings.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/view/CDXViewPort.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>

#include <gtest/gtest.h>

#include <QDir>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

// Both tests open a whole main window with its engine and find the four viewports by their object
// names, "Viewport 0" to "Viewport 3". The first sets each view type directly, lets events and
// update ticks alternate, and then checks which child window shows and saves pictures. The second
// runs layouts one after another and compares each viewport's type with the one the window
// requested. The viewport pointers are borrowed from the window and hold only while the fixture
// lives.
const TarvexTest::MainFrameTestEnvironment kEnvironment;

TEST(MainWindowViewports, FourViewportsShowTheirViewsWithTheirCaptions) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path(), [](CMainFrameSeams& seams) { seams.createEngine = true; });
    CMainFrame& window = *fixture.window;
    window.Core().DisplaySettings().Background3DColor = 0x402010;  // 0x00BBGGRR
    window.resize(1600, 900);
    window.show();
    // Saving a picture does not create folders, so without this the save checks below could fail
    // on a fresh machine.
    QDir().mkpath(TarvexTest::TestOutputDir());

    struct Case {
        int index;
        int pane;  // 0: the window's centre
        int type;
        QString caption;
    };
    const Case cases[] = {
        {0, 0, CDXViewWnd::kPerspective, "Perspective View"},
        {1, 4014, CDXViewWnd::kTop, "Top View"},
        {2, 4015, CDXViewWnd::kFront, "Front View"},
        {3, 4016, CDXViewWnd::kCameraPreview, "Camera Preview"},
    };
    std::vector<CDXViewPort*> viewports;
    for (const Case& c : cases) {
        auto* viewport = window.findChild<CDXViewPort*>(QStringLiteral("Viewport %1").arg(c.index));
        ASSERT_NE(viewport, nullptr) << c.index;
        // The cases are listed in index order, which lets the later loop use c.index as the
        // position in this vector.
        viewports.push_back(viewport);
        if (c.pane == 0) {
            EXPECT_EQ(window.centralWidget(), viewport);
        } else {
            QDockWidget* pane = window.Pane(c.pane);
            ASSERT_NE(pane, nullptr);
            EXPECT_EQ(pane->widget(), viewport);
            // A hidden dock takes no room in the layout, so the panes are shown before resizeDocks
            // sets their sizes.
            pane->show();
        }
        viewport->SetViewType(c.type);
        EXPECT_EQ(viewport->windowTitle(), c.caption);
        // Setting the view type has to update two titles, the viewport's own and that of the dock
        // around it.
        if (c.pane != 0) { EXPECT_EQ(window.Pane(c.pane)->windowTitle(), c.caption); }
    }
    // Three heights of 260 add up to 780, which fits into the window's 900 pixels.
    window.resizeDocks({window.Pane(4014), window.Pane(4015), window.Pane(4016)}, {260, 260, 260}, Qt::Vertical);
    window.resizeDocks({window.Pane(4014)}, {420}, Qt::Horizontal);
    // Lay the window out and let the views get their contexts, then render.
    for (int i = 0; i < 10; ++i) {
        // Events go first in each round, so that pending show and resize events are delivered
        // before the tick that draws.
        QCoreApplication::processEvents();
        fixture.Ticks(1);
    }

    for (const Case& c : cases) {
        CDXViewPort& viewport = *viewports[static_cast<std::size_t>(c.index)];
        EXPECT_TRUE(viewport.grab().save((TarvexTest::TestOutputDir() + QStringLiteral("/viewport-%1.png")).arg(c.index)));
        // A viewport holds both a 3D window and a camera window and shows one of them. For the
        // preview the roles are swapped, and the 3D checks after this block do not apply.
        if (c.type == CDXViewWnd::kCameraPreview) {
            EXPECT_TRUE(viewport.ViewWindow()->isHidden());
            EXPECT_FALSE(viewport.CameraWindow()->isHidden());
            continue;
        }
        EXPECT_FALSE(viewport.ViewWindow()->isHidden()) << c.index;
        EXPECT_TRUE(viewport.CameraWindow()->isHidden()) << c.index;
        EXPECT_TRUE(viewport.ViewWindow()->IsBound()) << c.index;
    }
    EXPECT_TRUE(window.grab().save(TarvexTest::TestOutputDir() + QStringLiteral("/main-window-viewports.png")));
}

TEST(MainWindowViewports, TheLayoutsGiveTheViewportsTheViewTypesTheyAskFor) {
    TarvexTest::WindowFixture fixture(kEnvironment.Path(), [](CMainFrameSeams& seams) { seams.createEngine = true; });
    CMainFrame& window = *fixture.window;
    window.resize(1600, 900);
    window.show();
    std::vector<CDXViewPort*> viewports;
    for (int i = 0; i < 4; ++i) {
        viewports.push_back(window.findChild<CDXViewPort*>(QStringLiteral("Viewport %1").arg(i)));
        ASSERT_NE(viewports.back(), nullptr);
    }
    // In this order; -1: whatever the layout before left.
    struct Case {
        int layout;
        int types[4];
    };
    // Each layout after the first changes at least one listed viewport: viewport 0 goes 0, 11, 0,
    // 11. A layout that did nothing would therefore fail instead of passing on the types left by
    // the one before.
    const Case cases[] = {
        {42072, {0, 11, -1, -1}},   // Calibrate
        {37002, {11, 11, 11, -1}},  // Camera Layout
        {42071, {0, 0, 11, -1}},    // Create
        {37000, {11, 0, 11, -1}},   // Calibration Layout
    };
    for (const Case& c : cases) {
        window.RunLayout(c.layout);
        for (int i = 0; i < 4; ++i) {
            // Checked for the -1 entries too: whatever type a viewport ends up with, it must be
            // the one the window requested.
            EXPECT_EQ(viewports[static_cast<std::size_t>(i)]->ViewType(), window.RequestedViewType(i)) << c.layout << " " << i;
            if (c.types[i] >= 0) { EXPECT_EQ(viewports[static_cast<std::size_t>(i)]->ViewType(), c.types[i]) << c.layout << " " << i; }
        }
    }
}

}  // namespace
