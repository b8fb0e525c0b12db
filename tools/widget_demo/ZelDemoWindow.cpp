/*
 * Builds a main window filled with sample content: menus, a toolbar, docked panes and four tab
 * views, with pointers kept so that callers can reach the parts. The constructor makes everything
 * in one pass and leaves the view pane docked; ShowAll is what shows the window and floats that
 * pane. The fake view inside the pane paints a fixed pattern and records the suspend and resume
 * calls it receives. The sample task dialog is independent of all this, since it is returned as
 * plain configuration data.
 */
#include "tools/widget_demo/ZelDemoWindow.h"

#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelDockingPaneMiniWnd.h"
#include "ui/widgets/CZelTabControlPaintManager.h"
#include "ui/widgets/CZelTabView.h"
#include "ui/widgets/CZelToolbar.h"
#include "ui/widgets/ZelColors.h"

#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>

namespace {

// QPixmap needs a running GUI application, so this cannot be used for icons in static
// initialisers.
QIcon Swatch(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The label has no parent yet; the caller has to put it into a container that takes ownership.
QWidget* Page(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

ZelFakeView::ZelFakeView(QWidget* parent) : QWidget(parent) {}

// Counts calls, not changes of state: two suspends followed by one resume leave the view running
// with counts of 2 and 1.
void ZelFakeView::Suspend() {
    mSuspended = true;
    ++mSuspends;
}

void ZelFakeView::Resume() {
    mSuspended = false;
    ++mResumes;
    // Schedules a repaint through the event loop instead of painting inside the call.
    update();
}

void ZelFakeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 30, 60));
    painter.setPen(QColor(80, 110, 160));
    // The lines start 20 pixels apart at half height and meet at the bottom centre. At the
    // preferred 240 x 160 that is 12 lines, from (0, 80) to (220, 80), all ending at (120, 160).
    for (int x = 0; x < width(); x += 20) painter.drawLine(x, height() / 2, width() / 2, height());
}

ZelDemoWindow::ZelDemoWindow() : mManager(new CZelDockingPaneManager(*this)) {
    setWindowTitle(QStringLiteral("Tarvex widgets"));
    resize(1000, 700);

    mViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    mChecked = mViewMenu->addAction(QStringLiteral("Show &Grid"));
    mChecked->setCheckable(true);
    mChecked->setChecked(true);
    mCheckedIcon = mViewMenu->addAction(Swatch(QColor(200, 60, 60)), QStringLiteral("Show &Markers"));
    mCheckedIcon->setCheckable(true);
    mCheckedIcon->setChecked(true);
    // Qt draws the text after the tab in the menu's shortcut column; no key sequence is assigned
    // to the action by it.
    mViewMenu->addAction(Swatch(QColor(60, 160, 60)), QStringLiteral("&Rigid Bodies\tCtrl+R"));
    mViewMenu->addSeparator();
    mDisabled = mViewMenu->addAction(QStringLiteral("&Skeletons"));
    mDisabled->setEnabled(false);
    menuBar()->addMenu(QStringLiteral("&Edit"));

    mToolbar = new CZelToolbar(this);
    // QMainWindow identifies toolbars by object name when it saves and restores its layout.
    mToolbar->setObjectName(QStringLiteral("mainToolbar"));
    mToolbar->setMovable(false);
    mToolbar->AddCommand(32771, Swatch(QColor(200, 60, 60)), QStringLiteral("Record"));
    mToolbar->AddCommand(32772, Swatch(QColor(60, 160, 60)), QStringLiteral("Play"));
    mToolbar->AddCommand(32773, Swatch(QColor(60, 90, 200)), QStringLiteral("Stop"));
    addToolBar(Qt::TopToolBarArea, mToolbar);

    const char* paneNames[] = {"Project", "Cameras", "Status Log"};
    for (int i = 0; i < 3; ++i) {
        auto* list = new QListWidget;
        for (int row = 0; row < 4; ++row) list->addItem(QStringLiteral("%1 %2").arg(QLatin1String(paneNames[i])).arg(row + 1));
        mTabbed[i] = mManager->CreatePane(QLatin1String(paneNames[i]), list, Qt::LeftDockWidgetArea);
    }
    // Both later panes join the first one's group. Raising the first after that puts it on top, as
    // TabbedPanes promises.
    mManager->TabPane(*mTabbed[1], *mTabbed[0]);
    mManager->TabPane(*mTabbed[2], *mTabbed[0]);
    mTabbed[0]->raise();

    mToolPanel = new QTabWidget;
    mToolPanel->addTab(Page(QStringLiteral("Fill gaps")), QStringLiteral("Fill"));
    mToolPanel->addTab(Page(QStringLiteral("Smooth")), QStringLiteral("Smooth"));
    mToolPanel->addTab(Page(QStringLiteral("Swap")), QStringLiteral("Swap"));
    // Held in a member so that it outlives the constructor. Members are destroyed before the
    // QMainWindow base deletes its child widgets, so the paint manager goes first.
    mToolPanelTabs = std::make_unique<CZelTabControlPaintManager>();
    mToolPanelTabs->Attach(*mToolPanel);
    mToolPane = mManager->CreatePane(QStringLiteral("Editing Tools"), mToolPanel, Qt::RightDockWidgetArea);

    mView = new ZelFakeView;
    mViewPane = mManager->CreatePane(QStringLiteral("Perspective"), mView, Qt::RightDockWidgetArea);

    auto* central = new QWidget;
    auto* grid = new QGridLayout(central);
    const QTabWidget::TabPosition positions[] = {QTabWidget::North, QTabWidget::South, QTabWidget::West,
                                                 QTabWidget::East};
    const char* names[] = {"Top", "Bottom", "Left", "Right"};
    // Positions and names are parallel arrays, and i also gives the cell in a 2 x 2 grid: i = 2 is
    // "Left" at row 1, column 0.
    for (int i = 0; i < 4; ++i) {
        auto* view = new CZelTabView;
        view->setTabPosition(positions[i]);
        // Each view is handed a theme object of its own, because the unique_ptr gives up
        // ownership.
        view->SetTheme(std::make_unique<CZelTabBaseTheme>());
        for (int t = 0; t < 3; ++t) {
            view->AddView(QStringLiteral("%1 %2").arg(QLatin1String(names[i])).arg(t + 1),
                          Page(QStringLiteral("%1 page %2").arg(QLatin1String(names[i])).arg(t + 1)));
        }
        // Selects the middle of the three pages, so an unselected tab can be seen on either side
        // of the selected one.
        view->SetCurrentView(1);
        mTabViews[i] = view;
        grid->addWidget(view, i / 2, i % 2);
    }
    setCentralWidget(central);
}

// Defined here because the header only forward-declares CZelTabControlPaintManager, and the
// unique_ptr needs the complete type to delete it.
ZelDemoWindow::~ZelDemoWindow() = default;

CZelDockingPaneMiniWnd* ZelDemoWindow::Frame() const { return mManager->FrameOf(*mViewPane); }

// Floats the pane only while it has no frame, so a second call does not float it again. The frame
// starts 20 pixels past the right edge: a window at x = 100 and 1000 wide has right() = 1099,
// which puts the frame at 1119.
void ZelDemoWindow::ShowAll() {
    show();
    if (!Frame()) mManager->FloatPane(*mViewPane, QRect(geometry().right() + 20, geometry().top(), 320, 260));
}

CZelTaskDialogConfig ZelDemoWindow::DemoTaskDialog() {
    CZelTaskDialogConfig config;
    config.windowTitle = QStringLiteral("Tarvex");
    config.mainInstruction = QStringLiteral("The calibration file could not be loaded.");
    config.content = QStringLiteral("The file was written for a different set of cameras.");
    config.mainIcon = CZelTaskDialogConfig::Icon::Warning;
    config.flags = CZelTaskDialogConfig::UseCommandLinks;
    // The first link has a second line after the newline and the other has none, so both forms
    // appear.
    config.buttons = {{100, QStringLiteral("Load it anyway\nCameras that are not connected are left out.")},
                      {101, QStringLiteral("Choose another file")}};
    config.commonButtons = CZelTaskDialogConfig::Retry | CZelTaskDialogConfig::Cancel;
    config.verificationText = QStringLiteral("Do not show this again");
    return config;
}
