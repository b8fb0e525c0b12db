// The main window's construction: its panes, command bars and timeline, the
// command handlers of the window itself, and its closing and shut-down.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/takes/Project.h"
#include "camera/Camera.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "ui/mainframe/CEngineViews.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/mainframe/CMainFrameOptionGrids.h"
#include "ui/mainframe/CMainFramePaneGrids.h"
#include "ui/mainframe/SkeletonSolverCommands.h"
#include "ui/mainframe/StatusIcons.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/CVoiceCountDown.h"
#include "ui/widgets/CommandIcons.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelToolbar.h"
#include "ui/widgets/ZelProfile.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSettings>
#include <QToolButton>

#include <algorithm>
#include <chrono>

namespace {

// An atomic, because GetMainFrame can be called from threads other than the GUI thread. The
// constructor sets it before anything else in its body, so code run while the window is being
// built already finds it. It only points at the window and does not keep it alive.
std::atomic<CMainFrame*> gMainFrame{nullptr};

// The default for the window's clock. Time counts from the first call, since the static start
// point is set then: the first result is close to 0, and one 2.5 s later is about 2.5. Being
// steady, it does not jump when the system's time of day is changed.
double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The panes: id, title, minimum and maximum size, where they dock at first.
struct PaneLayout {
    // The key of mPanes, and part of the object names, such as "pane4021". Qt matches a saved
    // layout to docks by object name, so changing an id loses that pane's stored place. Titles are
    // no key: two rows are called "Timeline".
    int id;
    const char* title;
    // Both sizes are set on the pane's content widget, not on the dock around it.
    QSize minimum;
    QSize maximum;
    Qt::DockWidgetArea area;  // NoDockWidgetArea: hidden until shown
    // Must name a row further up in the table: BuildPanes looks the pane up among those already
    // made and leaves this one untabbed when it is not there yet.
    int tabWith;              // the pane it is tabbed with, 0 for none
};
// Qt's own default maximum for a widget, which means no limit.
constexpr QSize kNoMaximum(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
const PaneLayout kPaneLayouts[] = {
    {4023, "Project", {300, 200}, {500, 2000}, Qt::LeftDockWidgetArea, 0},
    {4010, "Cameras", {300, 200}, {500, 2000}, Qt::LeftDockWidgetArea, 4023},
    {4006, "Devices", {300, 300}, kNoMaximum, Qt::LeftDockWidgetArea, 4023},
    {4012, "1-Marker Calibration", {300, 300}, kNoMaximum, Qt::RightDockWidgetArea, 0},
    {4013, "Reconstruction", {270, 200}, kNoMaximum, Qt::RightDockWidgetArea, 4012},
    {4007, "Rigid Bodies", {300, 300}, kNoMaximum, Qt::RightDockWidgetArea, 4012},
    {4009, "Data Streaming", {220, 250}, kNoMaximum, Qt::RightDockWidgetArea, 4012},
    {4021, "Timeline", {270, 120}, {1920, 1000}, Qt::BottomDockWidgetArea, 0},
    // The status log's and the joint recorder's pages fill their panes,
    // however wide: a pane in a tab group or floating is as wide as it is
    // made, whatever its content's maximum.
    {4024, "Status Log", {300, 200}, {QWIDGETSIZE_MAX, 2000}, Qt::BottomDockWidgetArea, 0},
    {4000, "Graph", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4003, "Device Information", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4004, "Calibration Tools", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4005, "Options", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4008, "Frame Information", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4011, "Point Cloud Settings", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4014, "Viewport 1", {40, 40}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4015, "Viewport 2", {40, 40}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4016, "Viewport 3", {40, 40}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4017, "Linear Calibration Method", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4018, "Ridig Body Properties", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4022, "Skeleton", {300, 300}, kNoMaximum, Qt::NoDockWidgetArea, 0},
    {4025, "Edit Tools", {200, 200}, {300, 2000}, Qt::NoDockWidgetArea, 0},
    {4026, "Joint Angle Recorder", {300, 200}, {QWIDGETSIZE_MAX, 2000}, Qt::NoDockWidgetArea, 0},
    {4027, "Timeline", {40, 40}, kNoMaximum, Qt::NoDockWidgetArea, 0},
};


// Stored with the saved toolbar state. restoreState refuses data saved under another number, so
// raising this makes old stored bars be ignored and the built-in arrangement stay. It differs from
// kPaneLayoutVersion, so neither stored state can be restored as the other.
constexpr int kCommandBarsVersion = 1;
// The module whose pane edits the synchronisation settings.
constexpr int kSynchronizationModule = 6;
// The main toolbar's icons, in pixels (drawn at twice that on high-density screens).
constexpr int kToolbarIconSide = 20;

}  // namespace

// The frame worker's view of the core.
class CMainFrame::CoreTarget : public IFrameWorkerTarget {
public:
    // Only a reference is kept, so the frame worker must have stopped before the core is deleted;
    // Shutdown keeps that order.
    explicit CoreTarget(cAppCore& core) : mCore(core) {}
    int TimeMode() override { return mCore.TimeManager()->GetMode(); }
    void ProcessPendingFrames() override { mCore.ProcessPendingFrames(false, true); }

private:
    cAppCore& mCore;
};

// What the timeline pane asks of the window.
class CMainFrame::TimelineHost : public ITimelineHost {
public:
    explicit TimelineHost(CMainFrame& window) : mWindow(window) {}
    void SpeakCountdown(int count) override { mWindow.SpeakCountdown(count); }
    bool ConfirmProjectSaved() override { return mWindow.ConfirmProjectSaved(); }
    // Gives an empty path both when the window holds no project object and when the project has no
    // file yet.
    std::string ProjectFilePath() override { return mWindow.mProject ? mWindow.mProject->Path() : std::string(); }
    int TaskMessageBox(const QString& text, const QString& caption, unsigned type) override {
        return mWindow.TaskMessageBox(text, caption, type);
    }

private:
    CMainFrame& mWindow;
};

// The window's status-event listener: swaps an icon (on the GUI thread) and
// tells the core. Runs on the thread that posts the event.
class CMainFrame::StatusEvents final : public Fennick::IStatusEventListener {
public:
    StatusEvents(CMainFrame& window, cAppCore& core) : mWindow(window), mCore(core) {}
    void OnStatusEvent(Fennick::StatusEventManager*, const Fennick::StatusEvent& event) override {
        // Only severities 3 and 4 change an icon. For example, severity 3 in category 1 marks the
        // sync pane, while severity 2 in the same category leaves the icons alone. The core is
        // told of the event in either case.
        const bool severe = event.severity == 3 || event.severity == 4;
        int pane = 0;
        int icon = 0;
        if (severe && event.category == 0) {
            pane = kPaneCameraStatus;
            icon = StatusIcon::kCameraEventRecent;
        } else if (severe && event.category == 1) {
            pane = kPaneSyncStatus;
            icon = StatusIcon::kSyncEventRecent;
        }
        // Pane 0 stands for no icon change, so a category other than 0 and 1 gets past this
        // without touching the status bar.
        if (pane != 0) {
            // The window pointer is copied so that the posted call does not reach back through
            // this listener. With the window as the call's context, Qt drops a call still queued
            // when the window is destroyed.
            CMainFrame* window = &mWindow;
            QMetaObject::invokeMethod(window, [window, pane, icon] { window->SetStatusIcon(pane, icon); },
                                      Qt::QueuedConnection);
        }
        mCore.NotifyStatusEvent();
    }

private:
    CMainFrame& mWindow;
    cAppCore& mCore;
};

// Turns mode changes of the time manager into updates of the Tools menu. It passes on only the
// fact that something changed: EnableToolsMenuForMode reads the mode when it runs, so several
// queued calls still end at the current mode.
class CMainFrame::ModeWatch final : public MoCapCore::ITimeManagerObserver,
                                    public MoCapCore::Observer<MoCapCore::TimeManager, MoCapCore::ITimeManagerObserver> {
public:
    explicit ModeWatch(CMainFrame& window) : mWindow(window) {}
    // On the thread that changed the mode: the menu is set on the GUI thread.
    void OnModeChanged(MoCapCore::TimeManager*, int) override {
        CMainFrame* window = &mWindow;
        // With the default connection type this runs at once when the mode was changed on the GUI
        // thread, and is queued to that thread otherwise.
        QMetaObject::invokeMethod(window, [window] { window->EnableToolsMenuForMode(); });
    }

private:
    CMainFrame& mWindow;
};

CMainFrame* CMainFrame::GetMainFrame() { return gMainFrame.load(); }

// One short side is enough to shrink both. A 1920 x 1080 screen gives 1600 x 900 at (160, 90),
// while 1920 x 800 gives 1860 x 740 at (30, 30). The screen's own x and y are added, so the result
// is also right for a screen that does not start at 0, 0.
QRect CMainFrame::InitialGeometry(const QRect& screen) {
    QSize size(1600, 900);
    if (screen.width() < 1600 || screen.height() < 900) size = QSize(screen.width() - 60, screen.height() - 60);
    return QRect(screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2,
                 size.width(), size.height());
}

// The initialisers depend on the order of the members in the class: the seams first, then the core
// chosen from them, then the target made on that core, then the worker that uses the target.
// Without a given core the window takes the process-wide one and owns it, so closing deletes it; a
// given core is deleted only when ownsCore is set.
CMainFrame::CMainFrame(CMainFrameSeams seams)
    : mSeams(std::move(seams)),
      mCore(mSeams.core ? mSeams.core : cAppCore::Instance()),
      mOwnsCore(mSeams.core == nullptr || mSeams.ownsCore),
      mCoreTarget(std::make_unique<CoreTarget>(*mCore)),
      mWorker(*mCoreTarget, mSeams.frameWorkerWait_ms) {
    gMainFrame.store(this);
    if (mSeams.asker) {
        mAsker = mSeams.asker;
    } else {
        mOwnAsker = std::make_unique<CModalAsker>();
        mAsker = mOwnAsker.get();
    }
    if (mSeams.fileDialogs) {
        mFileDialogs = mSeams.fileDialogs;
    } else {
        mOwnFileDialogs = std::make_unique<CQtFileDialogs>(this);
        mFileDialogs = mOwnFileDialogs.get();
    }
    // Empty seams are filled in place, so the rest of the window can call openFile, saveProject
    // and clock without testing them first.
    if (!mSeams.openFile) mSeams.openFile = [this](const QString& path) { OpenFileByExtension(path); };
    if (!mSeams.saveProject) mSeams.saveProject = [this](const QString& path) { return SaveProjectTo(path); };
    if (mSeams.profile) {
        mProfile = mSeams.profile;
    } else {
        mOwnProfile = ZelProfile::Open();
        mProfile = mOwnProfile.get();
    }
    if (!mSeams.clock) mSeams.clock = SteadySeconds;
    mProject = std::make_unique<Fennick::Project>(*mCore);
    // From here on core threads may call in. Their flags are atomics already initialised to false,
    // and they wait there until the first update tick, whose timer is set up near the end of this
    // constructor.
    mCore->SetListener(this);

    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QString::fromLatin1(kProductName));
    setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
    // This geometry is the fallback: a stored placement restored just below replaces it. Without a
    // primary screen Qt's default size stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(InitialGeometry(screen->geometry()));
    // The size and place the window had when it last closed (brought onto
    // the screen when that has changed since).
    if (mProfile) {
        const QByteArray placement = mProfile->value(QStringLiteral("Settings/WindowPlacement")).toByteArray();
        if (!placement.isEmpty()) restoreGeometry(placement);
    }
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);

    BuildStatusBar();
    BuildCommandBars();
    BuildPanes();
    // Needs the docks 4003 and 4011, so it can only follow BuildPanes.
    mPaneGrids = std::make_unique<CMainFramePaneGrids>(*mPaneManager, mPanes.value(4003), mPanes.value(4011));
    // The window keeps its size: the panes share it. (By default the
    // layout's minimum size, the sum of the shown panes' minimum sizes,
    // would become the window's and make it grow past the screen.)
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    BuildTimeline();
    // The renderer's engine and the main view. Where no engine can be made
    // (no OpenGL 3.3) the window goes on without drawing.
    if (!mSeams.views && mSeams.createEngine) {
        auto views = std::make_unique<CEngineViews>();
        if (views->Create(*this)) {
            // The views are put into the seams only once Create has succeeded. After a failure the
            // pointer stays null, and the code that uses the views tests for that.
            mOwnViews = std::move(views);
            mSeams.views = mOwnViews.get();
        } else {
            qInfo("No 3D views: the renderer's engine cannot be created here.");
        }
    }
    RegisterHandlers();
    BuildPaneList();
    RegisterProjectCommands();
    RegisterLayoutCommands();
    RegisterExportCommands();
    RegisterNewsCommands();
    mContextMenus = std::make_unique<CMainFrameMenus>(*this);
    auto optionGrids = std::make_unique<CMainFrameOptionGrids>(*this);
    // The plain pointer stays valid after the move: mOwnPanes takes over the object, and growth of
    // that vector moves only the owning pointers.
    mOptionGrids = optionGrids.get();
    AddPanes(std::move(optionGrids));
    RegisterLabellingCommands();
    SkeletonSolverCommands::Install(*this);
    // Must come before the news command's check mark is set, which shows the mCheckNews read here.
    ReadProfile();
    // Null when the command table has no such entry, for instance because it could not be read.
    if (QAction* news = CommandAction(41924)) {
        news->setCheckable(true);
        news->setChecked(mCheckNews);
    }

    connect(&mTimer, &QTimer::timeout, this, &CMainFrame::OnUpdateTick);
    SetUpdateRate(kInitialUpdateRate);
    mWorker.Start();
    WatchPowerEvents();

    mStatusEvents = std::make_unique<StatusEvents>(*this, *mCore);
    mCore->StatusEventManager()->AddListener(mStatusEvents.get());
    mModeWatch = std::make_unique<ModeWatch>(*this);
    mCore->TimeManager()->AddObserverLocked(mModeWatch.get());
    // The observer reports only changes from now on, so the menu is set once by hand in case the
    // mode is already recording.
    EnableToolsMenuForMode();
    mLastStatusRewrite = mSeams.clock();
    // The factories run last, so each gets a window whose core, profile, docks, commands and
    // timeline are in place. A factory may return null to add nothing.
    for (const PaneFactory& factory : PaneFactories()) {
        if (std::unique_ptr<IMainFramePanes> panes = factory(*this)) AddPanes(std::move(panes));
    }
}

// The list is made on first use, so a factory can be registered from a static initialiser in
// another source file, whatever order those run in.
std::vector<CMainFrame::PaneFactory>& CMainFrame::PaneFactories() {
    static std::vector<PaneFactory> factories;
    return factories;
}

// Reaches only windows built afterwards, since the constructor goes through the list once. An
// empty function is dropped, because calling it there would throw.
void CMainFrame::RegisterPaneFactory(PaneFactory factory) {
    if (factory) PaneFactories().push_back(std::move(factory));
}

// Null is dropped here, which lets RunPane call every entry without a test.
void CMainFrame::AddPanes(std::unique_ptr<IMainFramePanes> panes) {
    if (panes) mOwnPanes.push_back(std::move(panes));
}

CMainFrame::~CMainFrame() {
    // After a normal close this returns at once. Otherwise it takes the window down without
    // storing the layouts.
    Shutdown(false);
    CMainFrame* self = this;
    // Clears the global pointer only if it still names this window, so destroying an older window
    // does not unregister a newer one.
    gMainFrame.compare_exchange_strong(self, nullptr);
}

void CMainFrame::EnableToolsMenuForMode() {
    // A call queued by ModeWatch can arrive after Shutdown has set the core to null.
    if (!mCore) return;
    // The key is the menu name exactly as the command table spells it, with its ampersand. Without
    // such a menu nothing happens.
    if (QMenu* tools = mMenus.value(QStringLiteral("&Tools")))
        tools->menuAction()->setEnabled(mCore->TimeManager()->GetMode() != MoCapCore::TimeManager::kModeRecording);
}

void CMainFrame::ReadProfile() {
    // A value that is missing or does not read as a number takes its default.
    auto readFlag = [this](const char* key, bool fallback) {
        bool ok = false;
        const int value = mProfile->value(QStringLiteral("Settings/%1").arg(QLatin1String(key))).toInt(&ok);
        // A stored "0" gives false and any other whole number true. Text such as "yes" does not
        // convert, so ok is false and the default is used.
        return ok ? value != 0 : fallback;
    };
    mCheckNews = readFlag("CheckNews", true);
    mQuickStart = readFlag("QuickStart", true);
    mToolTips = readFlag("ToolTips", true);
    mCustomMarkerSet = mProfile->value(QStringLiteral("Settings/CustomMarkerSet")).toString();
    mRecentFiles.clear();
    // Empty slots are skipped and the rest close up: with File1 and File3 set, the File3 path ends
    // at index 1. An index in mRecentFiles therefore need not match the number in the profile.
    for (int i = 1; i <= 4; ++i) {
        const QString file = mProfile->value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!file.isEmpty()) mRecentFiles.append(file);
    }
}

void CMainFrame::BuildCommandBars() {
    QString error;
    // A failed read is logged and the window is still built, from whatever entries the table
    // holds.
    if (!mCommands.ReadResource(&error)) qCritical("The command table cannot be read: %s", qPrintable(error));

    auto* layoutButtons = new QWidget(menuBar());
    layoutButtons->setObjectName(QStringLiteral("layoutButtons"));
    auto* layoutRow = new QHBoxLayout(layoutButtons);
    layoutRow->setContentsMargins(0, 0, 4, 0);
    layoutRow->setSpacing(2);

    mToolbar = new CZelToolbar(this);
    mToolbar->setObjectName(QStringLiteral("Toolbar"));
    mToolbar->setWindowTitle(QStringLiteral("Toolbar"));
    mToolbar->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    addToolBar(Qt::TopToolBarArea, mToolbar);

    for (const CCommandEntry& entry : mCommands.Entries()) {
        QMenu* menu = nullptr;
        // Names that begin with "@" are markers, not menus. Such an entry gets no menu here and is
        // placed further down.
        if (!entry.menu.isEmpty() && !entry.menu.startsWith(QLatin1Char('@'))) {
            menu = mMenus.value(entry.menu);
            if (!menu) {
                menu = menuBar()->addMenu(entry.menu);
                mMenus.insert(entry.menu, menu);
                // Captions, check marks and enabled states are brought up to date each time the
                // menu opens. The router finds the command by the id stored as the action's data,
                // so every action in these menus needs that id.
                connect(menu, &QMenu::aboutToShow, this, [this, menu] {
                    for (QAction* action : menu->actions()) {
                        if (!action->isSeparator()) mRouter.Update(action->data().toInt(), *action);
                    }
                });
            }
        }
        if (entry.IsSeparator()) {
            // A separator that belongs to no menu is dropped.
            if (menu) menu->addSeparator();
            continue;
        }
        auto* action = new QAction(entry.caption.isEmpty() ? QString::number(entry.id) : entry.caption, this);
        action->setData(entry.id);
        action->setObjectName(QStringLiteral("command%1").arg(entry.id));
        if (!entry.shortcut.isEmpty()) {
            action->setShortcut(QKeySequence(entry.shortcut));
            // Application-wide, so that the shortcut also works while a floating pane or another
            // window of the program has the focus.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        action->setToolTip(entry.tooltip);
        action->setStatusTip(entry.tooltip);
        // Copied for the handler, which outlives the loop's reference to the entry.
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { mRouter.Route(id); });
        // If two entries share an id, each gets its own action, but CommandAction finds only the
        // later one.
        mActions.insert(id, action);
        if (menu) {
            menu->addAction(action);
        } else if (entry.menu == QLatin1String("@layout")) {
            auto* button = new QToolButton(layoutButtons);
            // The button takes its text, tooltip and enabled state from the action and follows
            // later changes to it.
            button->setDefaultAction(action);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setAutoRaise(true);
            layoutRow->addWidget(button);
        } else {
            addAction(action);  // a shortcut without a menu item
        }
        if (entry.onToolbar) {
            if (entry.toolbarSeparatorBefore) mToolbar->addSeparator();
            action->setIcon(CommandIcon(entry.id, kToolbarIconSide));
            // The same action object serves menu and toolbar, so disabling or checking it shows in
            // both.
            mToolbar->addAction(action);
        }
    }
    menuBar()->setCornerWidget(layoutButtons, Qt::TopRightCorner);
    // The stored command bars (toolbar position and visibility).
    const QByteArray bars = mProfile->value(QStringLiteral("Settings/CommandBars")).toByteArray();
    // Has to follow the creation of the toolbar, which Qt finds by its object name. The docks do
    // not exist yet, so only the toolbar is placed by this, although the stored state was saved
    // with the docks in it.
    if (!bars.isEmpty()) restoreState(bars, kCommandBarsVersion);
}

void CMainFrame::BuildPanes() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("Perspective View"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(20, 20, 24));
    view->setPalette(palette);
    setCentralWidget(view);

    mPaneManager = new CZelDockingPaneManager(*this);
    for (const PaneLayout& entry : kPaneLayouts) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("pane%1").arg(entry.id));
        content->setMinimumSize(entry.minimum);
        content->setMaximumSize(entry.maximum);
        // Panes that start hidden are still given a place on the right, so that they have
        // somewhere to appear when first shown.
        const Qt::DockWidgetArea area = entry.area == Qt::NoDockWidgetArea ? Qt::RightDockWidgetArea : entry.area;
        QDockWidget* pane = mPaneManager->CreatePane(QString::fromLatin1(entry.title), content, area);
        pane->setObjectName(QStringLiteral("pane%1").arg(entry.id));
        if (entry.tabWith != 0) {
            if (QDockWidget* onto = mPanes.value(entry.tabWith)) mPaneManager->TabPane(*pane, *onto);
        }
        if (entry.area == Qt::NoDockWidgetArea) pane->hide();
        mPanes.insert(entry.id, pane);
    }
    // These two are the panes that others are tabbed onto. Raising them puts "Project" and
    // "1-Marker Calibration" in front of the tabs added after them.
    for (int first : {4023, 4012}) {
        if (QDockWidget* pane = mPanes.value(first)) pane->raise();
    }
    // One dock stands for its whole tab group: both side columns ask for 320 pixels of width, and
    // the line below asks for 160 of height at the bottom.
    resizeDocks({mPanes.value(4023), mPanes.value(4012)}, {320, 320}, Qt::Horizontal);
    resizeDocks({mPanes.value(4021)}, {160}, Qt::Vertical);
}

// Puts the real timeline in place of the placeholder BuildPanes made for pane 4021. The timeline
// reaches the window in two ways: through mTimelineHost for questions that need an answer, and
// through signals for heights and commands. The host must outlive it, which holds because Shutdown
// deletes the timeline explicitly.
void CMainFrame::BuildTimeline() {
    QDockWidget* dock = mPanes.value(4021);
    if (!dock) return;
    mTimelineHost = std::make_unique<TimelineHost>(*this);
    mTimeline = new CMFCTimelineToolsDialog(*mCore, mTimelineHost.get());
    dock->setWidget(mTimeline);
    // 270 wide at least; the pane fixes its height per layout.
    mTimeline->setMinimumWidth(270);
    mTimeline->setMaximumWidth(1920);
    mTimeline->SetDockingPane(dock);
    connect(mTimeline, &CMFCTimelineToolsDialog::PaneHeightRequested, this, [this](int index, int height, int) {
        // Requests for other pane indexes are ignored.
        if (index == CMFCTimelineToolsDialog::kTimelinePaneIndex) SetTimelineHeight(height);
    });
    connect(mTimeline, &CMFCTimelineToolsDialog::MainFrameCommand, this, [this](int id) { mRouter.Route(id); });
    // Applies the height of the layout the timeline starts with, since the signal connected above
    // reports only later requests.
    SetTimelineHeight(mTimeline->LayoutHeight());
    if (mSeams.createVoice) {
        mVoice = std::make_unique<CVoiceCountDown>();
        mVoice->Create();  // false: the countdown stays silent
    }
}

void CMainFrame::SetTimelineHeight(int height) {
    QDockWidget* pane = mPanes.value(4021);
    if (!pane || !mTimeline) return;
    // The height asked for is the timeline's own; its pane adds its caption
    // and frame (sized as the content, every Undo shrank the bottom by them).
    const int frame = pane->isVisible() && !pane->isFloating() ? pane->height() - mTimeline->height() : 0;
    resizeDocks({pane}, {height + std::max(0, frame)}, Qt::Vertical);
}


void CMainFrame::SpeakCountdown(int count) {
    if (mVoice) mVoice->Say(count);
}

void CMainFrame::RegisterHandlers() {
    mRouter.SetHandler(57665, [this] { close(); });
    mRouter.SetHandler(57643, [this] { Undo(false); });
    mRouter.SetHandler(57644, [this] { Undo(true); });
    mRouter.SetHandler(41909, [this] { DeleteTakeRange(0); });
    mRouter.SetHandler(41915, [this] { DeleteTakeRange(1); });
    mRouter.SetHandler(41916, [this] { DeleteTakeRange(2); });
    mRouter.SetHandler(41925, [this] { ShowQuickStart(); });
    mRouter.SetHandler(42063, [this] { mCore->ResetSkeletonTracking(); });
    mRouter.SetHandler(32795, [this] { OnStatusIconClicked(kPaneCameraStatus); });
    // Commands 57616 to 57619 stand for the four recent files. An item without a file is hidden
    // when its menu opens; the others read like "&1 name.qpj", where the ampersand makes the digit
    // the access key.
    for (int i = 0; i < 4; ++i) {
        const int id = 57616 + i;
        mRouter.SetHandler(id, [this, i] { OpenRecentFile(i); });
        mRouter.SetUpdateHandler(id, [this, i](QAction& action) {
            action.setVisible(i < mRecentFiles.size());
            if (i < mRecentFiles.size())
                action.setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(mRecentFiles[i]).fileName()));
        });
    }
    mRouter.SetUpdateHandler(41924, [this](QAction& action) {
        action.setCheckable(true);
        action.setChecked(mCheckNews);
    });
    // The state is fetched from the undo stack when the update handler runs, so nothing needs to
    // be told here when the history changes.
    mRouter.SetUpdateHandler(57643, [](QAction& action) {
        action.setEnabled(MoCapCore::UndoStack::Instance()->CanUndo());
        action.setText(UndoCaption(false));
    });
    mRouter.SetUpdateHandler(57644, [](QAction& action) {
        action.setEnabled(MoCapCore::UndoStack::Instance()->CanRedo());
        action.setText(UndoCaption(true));
    });
}

QAction* CMainFrame::CommandAction(int id) const { return mActions.value(id); }

// Sends one action to every receiver in a fixed order: the timeline, the synchronisation module,
// the panes given in the seams, then the window's own in the order they were added. An action
// handled by the timeline still goes on to the others. The tests for null matter during Shutdown,
// which calls this after the timeline has gone.
void CMainFrame::RunPane(IMainFramePanes::Action action, bool argument) {
    if (mTimeline) {
        using A = IMainFramePanes::Action;
        if (action == A::kTimelinePendingUpdates) mTimeline->ProcessPendingUpdates(false);
        if (action == A::kTimelineProcessAllUpdates) mTimeline->ProcessPendingUpdates(true);
        if (action == A::kTimelineCaption) mTimeline->UpdateCaption();
    }
    // The synchronisation module's pane reads the sync settings again.
    if (action == IMainFramePanes::Action::kReloadSyncDialogSettings && mCore) {
        if (cApplicationModule* sync = mCore->ModuleByID(kSynchronizationModule)) sync->OnApplicationRefresh();
    }
    if (mSeams.panes) mSeams.panes->Run(action, argument);
    for (const auto& panes : mOwnPanes) panes->Run(action, argument);
}

void CMainFrame::ShowPane(int id) {
    if (QDockWidget* pane = mPanes.value(id)) {
        pane->show();
        // Showing alone would leave a tabbed pane behind the front tab of its group.
        pane->raise();
    }
}

// ---- closing ----

bool CMainFrame::PromptSaveChanges() {
    // An unmodified project needs no question, so the caller may go on at once.
    if (!mProject->IsModified()) return true;
    const std::string& path = mProject->Path();
    const QString question = path.empty()
                                 ? QStringLiteral("Save changes to project?")
                                 : QStringLiteral("Save changes to %1?").arg(QFileInfo(QString::fromStdString(path)).fileName());
    const int answer =
        TaskMessageBox(question, QStringLiteral("Save Project"), MessageBoxType::kYesNoCancel | MessageBoxType::kIconQuestion);
    if (answer == MessageBoxResult::kNo) return true;
    // Cancel, like any answer other than Yes or No, stops the caller.
    if (answer != MessageBoxResult::kYes) return false;
    return mSeams.saveProject(QString::fromStdString(path)) != 2;
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window opens in its first workflow layout, its panes filled; laid
    // out once it has its size on the screen, which the docks share.
    // (A project loaded before has laid it out already.)
    if (!mInitialLayoutApplied && !mShutDown) ApplyInitialLayout();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The work is already done, so a second close neither asks again nor touches the core, which
    // is gone by then.
    if (mShutDown) {
        event->accept();
        return;
    }
    if (!PromptSaveChanges()) {
        // The window stays open and keeps working: nothing has been shut down at this point.
        event->ignore();
        return;
    }
    Shutdown(true);
    event->accept();
}

// Everything that uses the core is stopped or released before the core goes, so the order of the
// steps matters. Afterwards mCore is null and Core() must not be called any more.
void CMainFrame::Shutdown(bool saveLayouts) {
    if (mShutDown) return;
    // Set before the work starts, so a close event or the destructor arriving later does not run
    // it twice.
    mShutDown = true;
    mCore->TimeManager()->Shutdown();
    // The observer is taken off while the time manager still exists; it belongs to the core, which
    // may be deleted below.
    if (mModeWatch) mCore->TimeManager()->RemoveObserverLocked(mModeWatch.get());
    mWorker.Stop();
    mClosing = true;
    mTimer.stop();
    if (saveLayouts) {
        mProfile->setValue(QStringLiteral("Settings/CommandBars"), saveState(kCommandBarsVersion));
        // Both values hold toolbars and docks alike, but carry different version numbers, so each
        // is accepted only by a restore that asks for its own number.
        mProfile->setValue(QStringLiteral("Settings/PersistLayout"), saveState(kPaneLayoutVersion));
        mProfile->setValue(QStringLiteral("Settings/WindowPlacement"), saveGeometry());
        mProfile->sync();
    }
    // The panes' own 3D views let go first, because they use the engine that the next line
    // releases.
    RunPane(IMainFramePanes::Action::kReleaseViews);
    if (mSeams.views) mSeams.views->Release();
    // The work started by a power resume must have ended before the core is taken away.
    WaitForResumeWork();
    // The pane watches the core's managers: it goes first. The voice's
    // worker is joined.
    delete mTimeline;
    mTimeline = nullptr;
    RunPane(IMainFramePanes::Action::kReleaseCore);
    mVoice.reset();
    // The core's threads are the only ones that call into the window: the
    // core goes before the window does.
    mProject.reset();
    if (mOwnsCore) {
        delete mCore;
    } else {
        // A core that lives on must not keep calling a window that is about to go.
        mCore->SetListener(nullptr);
    }
    mCore = nullptr;
}
