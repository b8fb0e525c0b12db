#pragma once

// A main window that shows every part of the program's chrome at once: a menu
// with checked items with and without an icon and a disabled item, a toolbar
// wider than its buttons, three tabbed panes, a tool panel with its tabs, a
// floating pane holding a stand-in 3D view, and tab views with their tabs on
// each side. Built on the GUI thread after a QApplication exists.

#include "ui/widgets/CZelSuspendableView.h"
#include "ui/widgets/CZelTaskDialog.h"

#include <QMainWindow>

#include <array>
#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QTabWidget;
class CZelDockingPaneManager;
class CZelDockingPaneMiniWnd;
class CZelTabControlPaintManager;
class CZelTabView;
class CZelToolbar;

// A stand-in for a 3D view window: paints a flat scene and counts how often it
// was suspended and resumed.
class ZelFakeView : public QWidget, public CZelSuspendableView {
    Q_OBJECT
public:
    explicit ZelFakeView(QWidget* parent = nullptr);
    void Suspend() override;
    void Resume() override;
    bool Suspended() const { return mSuspended; }
    int Suspends() const { return mSuspends; }
    int Resumes() const { return mResumes; }
    QSize sizeHint() const override { return QSize(240, 160); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mSuspended = false;
    int mSuspends = 0;
    int mResumes = 0;
};

class ZelDemoWindow : public QMainWindow {
    Q_OBJECT
public:
    ZelDemoWindow();
    ~ZelDemoWindow() override;

    CZelDockingPaneManager& Manager() const { return *mManager; }
    CZelToolbar& Toolbar() const { return *mToolbar; }
    QMenu& ViewMenu() const { return *mViewMenu; }
    QAction* CheckedItem() const { return mChecked; }
    QAction* CheckedIconItem() const { return mCheckedIcon; }
    QAction* DisabledItem() const { return mDisabled; }
    // The three tabbed panes, the first on top of the group.
    const std::array<QDockWidget*, 3>& TabbedPanes() const { return mTabbed; }
    QDockWidget* ToolPanelPane() const { return mToolPane; }
    QTabWidget* ToolPanel() const { return mToolPanel; }
    QDockWidget* ViewPane() const { return mViewPane; }
    ZelFakeView* View() const { return mView; }
    // The floating frame of the view pane (after Float()).
    CZelDockingPaneMiniWnd* Frame() const;
    // Tab views with top, bottom, left and right tabs.
    const std::array<CZelTabView*, 4>& TabViews() const { return mTabViews; }

    // Shows the window and floats the view pane next to it.
    void ShowAll();

    // A task dialog with all of its parts: main instruction, content, command
    // links with their glyph, a verification box, and Retry and Cancel.
    static CZelTaskDialogConfig DemoTaskDialog();

private:
    CZelDockingPaneManager* mManager;
    CZelToolbar* mToolbar;
    QMenu* mViewMenu;
    QAction* mChecked;
    QAction* mCheckedIcon;
    QAction* mDisabled;
    std::array<QDockWidget*, 3> mTabbed{};
    QDockWidget* mToolPane;
    QTabWidget* mToolPanel;
    std::unique_ptr<CZelTabControlPaintManager> mToolPanelTabs;
    QDockWidget* mViewPane;
    ZelFakeView* mView;
    std::array<CZelTabView*, 4> mTabViews{};
};
