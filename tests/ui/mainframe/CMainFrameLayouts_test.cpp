// The workflow layouts and the pane commands: per layout the panes left open,
// the tab groups, the view types and the time mode; Hide All and the View
// commands that bring single panes back. Runs on an X server of its own: the
// Edit layout opens the timeline's graph editor (OpenGL).

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "mocapcore/TimeManager.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFramePaneGrids.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <set>
#include "tests/support/TestPaths.h"

namespace {

using namespace TarvexTest;
using Action = IMainFramePanes::Action;

const MainFrameTestEnvironment kEnvironment;

std::set<int> OpenFixedPanes(CMainFrame& window) {
    std::set<int> open;
    for (int i = 0; i < 20; ++i) {
        if (QDockWidget* pane = window.PaneAt(i); pane && !pane->isHidden()) open.insert(i);
    }
    return open;
}

bool Tabbed(CMainFrame& window, int a, int b) {
    const QList<QDockWidget*> tabs = window.tabifiedDockWidgets(window.PaneAt(a));
    return tabs.contains(window.PaneAt(b));
}

// Counts the events of one type its watched objects receive.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int* count) : mType(type), mCount(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == mType) ++*mCount;
        return false;
    }

private:
    QEvent::Type mType;
    int* mCount;
};

void SaveScreenshot(CMainFrame& window, const QString& name) {
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/mainframe");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QLatin1Char('/') + name));
}

class Layouts : public ::testing::Test {
protected:
    Layouts() {
        window.resize(1600, 900);
        window.show();
    }
    TempFolder folder{"tarvex-layouts"};
    WindowFixture fixture{folder.Path()};
    CMainFrame& window = *fixture.window;
};

struct LayoutCase {
    const char* name;
    int command;
    std::set<int> open;  // the fixed panes open afterwards
    std::pair<int, int> tabs;  // two panes in one tab group, or {-1, -1}
    int mainViewType;
    int viewport1Type;
    bool live;
    bool firstCalibrationPage;  // the calibration pane is turned to its first page
    bool cameraPaneLowerPart;   // the camera pane's lower part is sized
    bool projectPanelLowerPart;
};

// Without a calibration module pane 6 stands in for its pane.
const LayoutCase kLayoutCases[] = {
    {"Calibrate", 42072, {1, 4, 6, 8}, {-1, -1}, 0, 11, true, false, true, false},
    {"Create", 42071, {2, 3, 15, 16}, {3, 2}, 0, 0, true, true, false, true},
    {"Capture", 42070, {4, 15, 16}, {16, 4}, 0, 0, true, true, true, true},
    {"Edit", 42029, {15, 16, 18}, {-1, -1}, 0, 0, false, false, false, true},
    {"CalibrationLayout", 37000, {4, 6, 8}, {-1, -1}, 11, 11, true, true, false, false},
    {"CameraLayout", 37002, {4}, {-1, -1}, 11, 11, true, false, false, false},
    {"SecondCreate", 37003, {2, 3, 4, 15}, {2, 3}, 0, 0, true, true, false, false},
};

// Before any command: the window opens in the Calibrate layout (no defaults
// file asks for the camera layout here).
TEST(InitialLayout, TheWindowOpensInTheCalibrateLayout) {
    TempFolder folder{"tarvex-initial-layout"};
    WindowFixture fixture{folder.Path()};
    CMainFrame& window = *fixture.window;
    window.resize(1600, 900);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenFixedPanes(window), (std::set<int>{1, 4, 6, 8}));
    EXPECT_EQ(window.RequestedViewType(1), 11);
    ASSERT_NE(window.CommandAction(42072), nullptr);
    EXPECT_TRUE(window.CommandAction(42072)->isChecked());
    EXPECT_EQ(fixture.panes.Count(Action::kCameraPaneLowerPart), 1);
    SaveScreenshot(window, QStringLiteral("start-up.png"));
}

TEST_F(Layouts, EachLayoutLeavesItsPanesTabsViewTypesAndTimeMode) {
    // The graph editor of Edit needs OpenGL, which the offscreen platform
    // (the ThreadSanitizer run) does not offer.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        if (offscreen && c.command == 42029) continue;
        // Each from the Calibrate layout (the second create layout keeps
        // the camera preview as it was: closed there).
        ASSERT_TRUE(window.Router().Route(42072));
        QCoreApplication::processEvents();
        fixture.panes.calls.clear();
        ASSERT_TRUE(window.Router().Route(c.command));
        QCoreApplication::processEvents();  // the sizes are set once the docks have their places
        EXPECT_EQ(fixture.panes.Count(Action::kSelectFirstCalibrationPage), c.firstCalibrationPage ? 1 : 0);
        EXPECT_EQ(fixture.panes.Count(Action::kCameraPaneLowerPart), c.cameraPaneLowerPart ? 1 : 0);
        EXPECT_EQ(fixture.panes.Count(Action::kProjectPanelLowerPart), c.projectPanelLowerPart ? 1 : 0);
        EXPECT_EQ(OpenFixedPanes(window), c.open);
        if (c.tabs.first >= 0) { EXPECT_TRUE(Tabbed(window, c.tabs.first, c.tabs.second)); }
        EXPECT_EQ(window.RequestedViewType(0), c.mainViewType);
        EXPECT_EQ(window.RequestedViewType(1), c.viewport1Type);
        const int mode = window.Core().TimeManager()->GetMode();
        EXPECT_EQ(mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording, c.live)
            << mode;
        if (QAction* button = window.CommandAction(c.command)) { EXPECT_TRUE(button->isChecked()); }
        SaveScreenshot(window, QStringLiteral("layout-%1.png").arg(QLatin1String(c.name)));
    }
}

// The forced size of a shown pane (the Calibrate layout gives the preview
// 60% of the window height this way, once its docks have their places); a
// hidden pane or a module type without a pane is left alone.
TEST_F(Layouts, SetPaneSizeForcesTheHeightOfAShownPaneOnly) {
    window.resize(1600, 1800);
    ASSERT_TRUE(window.Router().Route(42072));
    QCoreApplication::processEvents();
    QDockWidget* preview = window.PaneAt(1);
    window.SetPaneSize(1, 0, 1080);
    QCoreApplication::processEvents();
    EXPECT_NEAR(preview->height(), 1080, 30);

    QDockWidget* log = window.PaneAt(17);
    ASSERT_TRUE(log->isHidden());
    window.SetPaneSize(17, 0, 700);
    window.SetPaneSize(99, 0, 700);  // no module of that type
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->isHidden());
    EXPECT_NEAR(preview->height(), 1080, 30);
}

TEST_F(Layouts, HideAllClosesEveryPaneAndViewCommandsBringSinglePanesBack) {
    ASSERT_TRUE(window.Router().Route(42072));
    ASSERT_TRUE(window.Router().Route(32782));
    EXPECT_TRUE(OpenFixedPanes(window).empty());
    const struct {
        int command;
        int index;
    } views[] = {{32790, 16}, {32796, 0}, {32799, 8}, {32800, 9}, {41919, 15}, {42102, 17}, {42105, 18},
                 {42109, 19}, {32794, 2}, {42035, 3}, {32798, 7}, {32791, 1}, {32792, 10}, {32793, 11}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.command);
        ASSERT_TRUE(window.Router().Route(32782));
        fixture.views.captions.clear();
        ASSERT_TRUE(window.Router().Route(view.command));
        EXPECT_EQ(OpenFixedPanes(window), std::set<int>{view.index});
        // The dockable viewports write their captions again.
        const int viewport = view.index == 1 ? 1 : view.index == 10 ? 2 : view.index == 11 ? 3 : -1;
        EXPECT_EQ(fixture.views.captions, viewport > 0 ? std::vector<int>{viewport} : std::vector<int>{});
    }
    // As does every viewport when all panes are refreshed (after a project load).
    fixture.views.captions.clear();
    window.RefreshAllPanes();
    EXPECT_EQ(fixture.views.captions, (std::vector<int>{0, 1, 2, 3}));
}

// The three-tab calibration window's pane is told apart from the calibration
// module's "Camera Calibration" pane in the window's pane list.
TEST_F(Layouts, TheCalibrationTabWindowPaneHasItsOwnTitle) {
    QDockWidget* pane = window.Pane(4012);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("1-Marker Calibration"));
}

// A pane never shown before docks on the right (the timeline at the bottom);
// a second use only shows it where it was put since.
TEST_F(Layouts, APaneNeverShownDocksRightTheTimelineAtTheBottom) {
    ASSERT_TRUE(window.Router().Route(32782));
    ASSERT_TRUE(window.Router().Route(42102));
    EXPECT_EQ(window.dockWidgetArea(window.PaneAt(17)), Qt::RightDockWidgetArea);
    ASSERT_TRUE(window.Router().Route(41919));
    EXPECT_EQ(window.dockWidgetArea(window.PaneAt(15)), Qt::BottomDockWidgetArea);

    window.addDockWidget(Qt::LeftDockWidgetArea, window.PaneAt(17));
    window.PaneAt(17)->close();
    ASSERT_TRUE(window.Router().Route(42102));
    EXPECT_FALSE(window.PaneAt(17)->isHidden());
    EXPECT_EQ(window.dockWidgetArea(window.PaneAt(17)), Qt::LeftDockWidgetArea);
}

QStringList Captions(const CZelPropertyGridItem& parent) {
    QStringList captions;
    for (int i = 0; i < parent.ChildCount(); ++i) captions << parent.Child(i)->Caption();
    return captions;
}

// The device information and point cloud panes get their grids when first
// shown, once.
TEST_F(Layouts, TheDeviceAndPointCloudPanesGetTheirGridsWhenFirstShown) {
    EXPECT_EQ(window.PaneGrids().DeviceGrid(), nullptr);
    EXPECT_EQ(window.PaneGrids().PointCloudGrid(), nullptr);
    window.Pane(4003)->show();
    window.Pane(4011)->show();
    CZelPropertyGrid* device = window.PaneGrids().DeviceGrid();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(window.PaneGrids().PointCloudGrid(), nullptr);
    EXPECT_TRUE(window.Pane(4003)->isAncestorOf(device));
    EXPECT_EQ(Captions(window.PaneGrids().PointCloudGrid()->Root()), QStringList{QStringLiteral("Point Cloud Settings")});
    const CZelPropertyGridItem& root = device->Root();
    ASSERT_EQ(Captions(root), (QStringList{QStringLiteral("Device Specifics"), QStringLiteral("Frame Information")}));
    const CZelPropertyGridItem& specifics = *root.Child(0);
    EXPECT_EQ(Captions(specifics),
              (QStringList{QStringLiteral("Device"), QStringLiteral("Video Mode"), QStringLiteral("Serial Number"),
                           QStringLiteral("Pixel Width"), QStringLiteral("Pixel Height"), QStringLiteral("Model"),
                           QStringLiteral("Revision"), QStringLiteral("Frame Rate"), QStringLiteral("Rescan")}));
    EXPECT_EQ(specifics.Child(0)->ValueText(), QStringLiteral("No device connected"));
    QStringList modes;
    for (const auto& choice : specifics.Child(1)->Choices()) modes << choice.text;
    EXPECT_EQ(modes, (QStringList{QStringLiteral("Segment"), QStringLiteral("Grayscale"), QStringLiteral("Object"),
                                  QStringLiteral("Grayscale w/Objects"), QStringLiteral("Grayscale w/Precision Objects"),
                                  QStringLiteral("Hardware Precision Grayscale")}));
    // "Rescan" is a row covered by a push button that the grid places over
    // the value column.
    CCustomItemButton* rescan = window.PaneGrids().RescanButton();
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->Item(), specifics.Child(8));
    QCoreApplication::processEvents();
    ASSERT_NE(rescan->Button(), nullptr);
    EXPECT_TRUE(rescan->Button()->isVisible());
    EXPECT_EQ(rescan->Button()->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(device->ItemRect(specifics.Child(8)).contains(rescan->Button()->geometry().center()));
    SaveScreenshot(window, QStringLiteral("device-information-grid.png"));
    // Hidden and shown again: the same grid.
    window.Pane(4003)->hide();
    window.Pane(4003)->show();
    EXPECT_EQ(window.PaneGrids().DeviceGrid(), device);
}

// Refreshing every pane (after a project load) redraws the device grid: the
// view follows its items' expanded flags again and repaints.
TEST_F(Layouts, RefreshingAllPanesRedrawsTheDeviceGrid) {
    window.Pane(4003)->show();
    CZelPropertyGrid* device = window.PaneGrids().DeviceGrid();
    ASSERT_NE(device, nullptr);
    QCoreApplication::processEvents();
    CZelPropertyGridItem* specifics = device->Root().Child(0);
    ASSERT_TRUE(device->isExpanded(device->IndexOf(specifics)));
    specifics->SetExpanded(false);
    ASSERT_TRUE(device->isExpanded(device->IndexOf(specifics)));
    int paints = 0;
    EventCounter counter(QEvent::Paint, &paints);
    device->viewport()->installEventFilter(&counter);
    window.RefreshAllPanes();
    QCoreApplication::processEvents();
    EXPECT_FALSE(device->isExpanded(device->IndexOf(specifics)));
    EXPECT_GT(paints, 0);
    device->viewport()->removeEventFilter(&counter);
}

}  // namespace
