// The main window as the program makes it (every pane and the modules'
// panes) on a 1920 x 1080 screen: the workflow layouts and the pane commands
// keep the window's size and place, so the timeline and the status bar stay on
// the screen; the panes share the window (the camera list keeps rows beside
// the camera preview, a pane's page fills its width, a dockable viewport opens
// at a size it can be given); the window's size and place come back at the
// next start. A program of its own: it registers the program's panes.

#include "mocapcore/UndoStack.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/TrackingSettingsCommands.h"
#include "ui/modules/ModulePanes.h"
#include "ui/calibration/cVexoCalibrationDialog.h"
#include "ui/panes/CCameraPane.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/widgets/CMarkupStatic.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/panes/CProjectPanes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;
const bool kPanesRegistered = [] {
    CDevicePanes::Register();
    CProjectPanes::Register();
    TrackingSettingsCommands::Register();
    CDialogPanes::Register();
    RegisterModulePanes();
    return true;
}();

void SaveScreenshot(QWidget& window, const QString& name) {
    const QString folder = TestOutputDir() + QStringLiteral("/mainframe");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QLatin1Char('/') + name));
}

// Lets the window settle: queued layout work and the docks' places.
void Settle(CMainFrame& window) {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        window.OnUpdateTick();
    }
    QTest::qWait(50);
    QCoreApplication::processEvents();
}

class WindowGeometry : public ::testing::Test {
protected:
    WindowGeometry() {
        window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        Settle(window());
    }
    CMainFrame& window() { return *fixture.window; }
    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    TempFolder folder{"tarvex-window-geometry"};
    WindowFixture fixture{folder.Path()};
};

struct Command {
    const char* name;
    int id;
};
const Command kLayouts[] = {{"Calibrate", 42072}, {"Create", 42071},       {"Capture", 42070},
                            {"Edit", 42029},      {"CalibrationLayout", 37000}, {"CameraLayout", 37002},
                            {"SecondCreate", 37003}};
const Command kPaneCommands[] = {
    {"Project", 32790},       {"Viewport1", 32791},     {"Viewport2", 32792},  {"Viewport3", 32793},
    {"RigidBodies", 32794},   {"Devices", 32796},       {"Calibration", 32797}, {"Settings", 32798},
    {"Reconstruction", 32799}, {"Streaming", 32800},    {"Timeline", 41919},   {"Skeletons", 42035},
    {"StatusLog", 42102},     {"EditTools", 42105},     {"JointRecorder", 42109}};

std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
           std::to_string(r.y());
}

std::vector<QDockWidget*> ShownPanes(CMainFrame& window) {
    std::vector<QDockWidget*> shown;
    for (int i = 0; i < window.PaneCount(); ++i) {
        if (QDockWidget* pane = window.PaneAt(i); pane && !pane->isHidden()) shown.push_back(pane);
    }
    return shown;
}

// Every layout, and every pane opened in each, leaves the window as it was:
// its size, its place, the status bar inside the screen.
TEST_F(WindowGeometry, LayoutsAndPanesKeepTheWindowOnTheScreen) {
    const QRect initial = window().geometry();
    ASSERT_TRUE(Screen().contains(window().frameGeometry())) << "the window opens on the screen";
    for (const Command& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(window().Router().Route(layout.id));
        Settle(window());
        EXPECT_EQ(Text(window().geometry()), Text(initial));
        SaveScreenshot(window(), QStringLiteral("layout-%1.png").arg(QLatin1String(layout.name)));
        const std::vector<QDockWidget*> shown = ShownPanes(window());
        for (const Command& pane : kPaneCommands) {
            SCOPED_TRACE(pane.name);
            window().Router().Route(pane.id);
            Settle(window());
            EXPECT_EQ(Text(window().geometry()), Text(initial));
            const QRect bar(window().statusBar()->mapToGlobal(QPoint(0, 0)), window().statusBar()->size());
            EXPECT_TRUE(Screen().contains(bar)) << "status bar " << Text(bar);
            for (QDockWidget* opened : ShownPanes(window())) {
                if (std::find(shown.begin(), shown.end(), opened) == shown.end()) opened->close();
            }
            Settle(window());
        }
    }
}

// Calibrate: the cameras on the left with their list, the camera preview
// below the main view at 60% of the window's height, the calibration pane
// with the group settings as a tab on the right, tall enough for the
// wanding report under its buttons.
TEST_F(WindowGeometry, CalibrateGivesTheCameraListAndTheWandingReportTheirRoom) {
    ASSERT_TRUE(window().Router().Route(42072));
    Settle(window());
    QDockWidget* preview = window().PaneAt(1);
    ASSERT_FALSE(preview->isHidden());
    EXPECT_NEAR(preview->height(), 0.6 * window().height(), 30);
    EXPECT_EQ(window().dockWidgetArea(preview), Qt::BottomDockWidgetArea);
    const int m = window().ModulePaneIndex(7);
    ASSERT_GE(m, 0) << "the calibration module has its pane";
    QDockWidget* calibration = window().PaneAt(m);
    EXPECT_TRUE(window().tabifiedDockWidgets(calibration).contains(window().PaneAt(8)));
    EXPECT_FALSE(calibration->visibleRegion().isEmpty()) << "the calibration tab is in front";

    auto* cameras = window().findChild<CCameraPane*>();
    ASSERT_NE(cameras, nullptr);
    const QWidget* list = cameras->Report().viewport();
    EXPECT_GE(list->visibleRegion().boundingRect().height(), 100) << "the camera list shows rows";

    auto* dialog = calibration->findChild<cVexoCalibrationDialog*>();
    ASSERT_NE(dialog, nullptr);
    const QWidget* report = dialog->Panel();
    EXPECT_GE(report->visibleRegion().boundingRect().height(), 150) << "the wanding report shows";
    SaveScreenshot(window(), QStringLiteral("calibrate-layout.png"));
}

}  // namespace


namespace {

// The status log and the joint recorder fill a wide pane, and a
// dockable viewport opens at a usable size and takes the size it is given.
TEST_F(WindowGeometry, PagesFillTheirPanesAndViewportsTakeTheirSize) {
    ASSERT_TRUE(window().Router().Route(42029));  // Edit: the bottom holds the timeline
    Settle(window());
    const struct {
        const char* name;
        int command;
        int index;
        const char* page;
    } pages[] = {{"StatusLog", 42102, 17, "CStatusLogPanel"}, {"JointRecorder", 42109, 19, "cJointRecorderDialog"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        ASSERT_TRUE(window().Router().Route(page.command));
        // A tab beside the timeline, which spans the bottom.
        QDockWidget* pane = window().PaneAt(page.index);
        window().tabifyDockWidget(window().PaneAt(15), pane);
        pane->raise();
        Settle(window());
        ASSERT_GE(pane->width(), 700);
        QWidget* content = nullptr;
        for (QWidget* child : pane->findChildren<QWidget*>()) {
            if (QLatin1String(child->metaObject()->className()) == QLatin1String(page.page)) content = child;
        }
        ASSERT_NE(content, nullptr);
        EXPECT_GE(content->width(), pane->width() - 20) << "page " << content->width() << " in a pane " << pane->width();
        pane->close();
    }
    for (const Command& viewport : {Command{"Viewport1", 32791}, Command{"Viewport2", 32792}, Command{"Viewport3", 32793}}) {
        SCOPED_TRACE(viewport.name);
        ASSERT_TRUE(window().Router().Route(32782));  // Hide All
        ASSERT_TRUE(window().Router().Route(42029));
        ASSERT_TRUE(window().Router().Route(viewport.id));
        Settle(window());
        QDockWidget* pane = nullptr;
        for (int index : {1, 10, 11}) {
            if (!window().PaneAt(index)->isHidden()) pane = window().PaneAt(index);
        }
        ASSERT_NE(pane, nullptr);
        const bool sides = window().dockWidgetArea(pane) == Qt::LeftDockWidgetArea ||
                           window().dockWidgetArea(pane) == Qt::RightDockWidgetArea;
        EXPECT_GE(pane->height(), 150) << "opens " << pane->width() << "x" << pane->height();
        EXPECT_GE(pane->width(), 150) << "opens " << pane->width() << "x" << pane->height();
        for (const int size : {220, 330}) {
            window().resizeDocks({pane}, {size}, sides ? Qt::Horizontal : Qt::Vertical);
            Settle(window());
            EXPECT_NEAR(sides ? pane->width() : pane->height(), size, 30) << "takes the size it is given";
        }
        SaveScreenshot(window(), QStringLiteral("viewport-pane-%1.png").arg(QLatin1String(viewport.name)));
    }
}

// The window's size and place come back at the next start.
TEST(WindowPlace, TheWindowsSizeAndPlaceComeBackAtTheNextStart) {
    TempFolder folder{"tarvex-window-place"};
    QSettings profile(QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("profile.ini")),
                      ZelProfile::Format());
    const auto useProfile = [&](CMainFrameSeams& seams) { seams.profile = &profile; };
    const QRect moved(120, 70, 1500, 850);
    {
        WindowFixture first(folder.Path(), useProfile);
        first.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first.window.get()));
        first.window->setGeometry(moved);
        Settle(*first.window);
        ASSERT_EQ(Text(first.window->geometry()), Text(moved));
        EXPECT_TRUE(first.window->close());
    }
    WindowFixture next(folder.Path(), useProfile);
    next.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(next.window.get()));
    Settle(*next.window);
    EXPECT_EQ(Text(next.window->geometry()), Text(moved));
}

}  // namespace

namespace {

// An undo entry that counts what is done to it.
class CountedEdit : public MoCapCore::IUndoItem {
public:
    CountedEdit(int& undone, int& redone) : mUndone(undone), mRedone(redone) {}
    void Undo() override { ++mUndone; }
    void Redo() override { ++mRedone; }
    std::int64_t Size() const override { return 0; }

private:
    int& mUndone;
    int& mRedone;
};

// Undo and Redo from their shortcuts, one right after the other and right
// after the Edit menu, act each time; and they leave the bottom panes (the
// timeline with its graph editor, the edit tools) their heights.
TEST_F(WindowGeometry, UndoAndRedoShortcutsActAndKeepTheBottomPanesHeights) {
    MoCapCore::UndoStack& stack = *MoCapCore::UndoStack::Instance();
    stack.Clear();
    int undone = 0, redone = 0;
    for (int i = 0; i < 4; ++i) {
        stack.BeginGroup();
        stack.AddItem(std::make_unique<CountedEdit>(undone, redone));
        stack.EndGroup("Edit");
    }
    ASSERT_TRUE(window().Router().Route(42029));
    Settle(window());
    QDockWidget* timeline = window().PaneAt(15);
    QDockWidget* tools = window().PaneAt(18);
    const int timelineHeight = timeline->height(), toolsHeight = tools->height();
    // The user's window has the keyboard (a click gives it, as a window
    // manager would).
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    const auto press = [&](Qt::Key key) {
        EXPECT_TRUE(window().isActiveWindow()) << "the window keeps the keyboard";
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window(), key, Qt::ControlModifier);
        Settle(window());
    };
    // The Edit menu opened with nothing to redo, Redo not yet possible.
    QMenu* edit = nullptr;
    for (QMenu* menu : window().findChildren<QMenu*>())
        if (menu->title() == QLatin1String("&Edit")) edit = menu;
    ASSERT_NE(edit, nullptr);
    edit->popup(window().mapToGlobal(QPoint(40, 40)));
    Settle(window());
    edit->close();

    press(Qt::Key_Z);
    press(Qt::Key_Y);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redone, 1) << "Ctrl+Y right after Ctrl+Z";
    for (int i = 0; i < 4; ++i) press(Qt::Key_Z);
    EXPECT_EQ(undone, 5);
    ASSERT_FALSE(stack.CanUndo());
    // Redo through the Edit menu, opened with nothing to undo; then Ctrl+Z.
    edit->popup(window().mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
    QAction* redo = window().CommandAction(57644);
    ASSERT_NE(redo, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(redo).center());
    Settle(window());
    EXPECT_EQ(redone, 2);
    press(Qt::Key_Z);
    EXPECT_EQ(undone, 6) << "Ctrl+Z right after the Edit menu";

    EXPECT_EQ(timeline->height(), timelineHeight) << "the timeline keeps its height";
    EXPECT_EQ(tools->height(), toolsHeight) << "the edit tools keep their height";
    stack.Clear();
}

}  // namespace

