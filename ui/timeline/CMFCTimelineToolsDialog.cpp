// The timeline pane's construction, its update step and the view range.

#include "ui/timeline/CMFCTimelineToolsDialog.h"

#include "mocapcore/Scene.h"
#include "reconstruction/cTrackableEngine.h"
#include "ui/timeline/CRangeCtrl.h"
#include "ui/timeline/TimelineToolsCommon.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>

using namespace TimelineTools;

// ---- construction ----

CMFCTimelineToolsDialog::CMFCTimelineToolsDialog(cAppCore& core, ITimelineHost* host,
                                                 CTimelineSeams seams, QWidget* parent)
    : QWidget(parent), mCore(core), mHost(host), mSeams(std::move(seams)) {
    setObjectName(QStringLiteral("CMFCTimelineToolsDialog"));
    // With the flags raised, the first update step refreshes the whole pane. The series are the
    // exception: they are rebuilt on request or in a forced pass.
    for (auto& flag : mFlags) flag.store(true);
    mFlags[kSeries].store(false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(60, 60, 60));
    setPalette(palette);
    setFocusPolicy(Qt::StrongFocus);
    mScopeOn = core.DisplaySettings().GraphScope != 0;
    // Has to come before the layout and the Control lookups below, which work on the widgets it
    // registers.
    BuildControls();

    TimeManager* time = core.TimeManager();
    // Observers are attached once the controls exist, so a notification cannot meet widgets that
    // have not been made.
    time->AddObserverLocked(this);
    mEditMode = IsEditMode(time->GetMode());
    ApplyModeLayout();
    // A change of the button emits toggled, which merely writes the same looping state back to the
    // time manager.
    if (auto* loop = qobject_cast<QToolButton*>(Control(kLoop)))
        loop->setChecked(time->IsLooping());
    core.TakeManager()->AddObserver(this);
    if (auto* events = core.StatusEventManager()) events->AddListener(this);
    AttachToCurrentTake();
    RebuildKeySegments();
}

// Incoming calls are cut off first: the timer, then the observers. The explicit DetachAll calls
// matter because the base class destructors run after this class's members are gone, too late to
// keep a notification from reaching them.
CMFCTimelineToolsDialog::~CMFCTimelineToolsDialog() {
    if (mRecordTimer) mRecordTimer->stop();
    mCore.TimeManager()->RemoveObserverLocked(this);
    if (auto* events = mCore.StatusEventManager()) events->RemoveListener(this);
    MoCapCore::Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
    // The graphs let go of the series before the series go.
    for (CGLWnd* graph : Graphs()) graph->Graph().series.clear();
}

// Returns null for an id that was never added. UpdateCaption uses some results unchecked and so
// relies on BuildControls having registered them.
QWidget* CMFCTimelineToolsDialog::Control(int id) const {
    for (const auto& [key, widget] : mControls) {
        if (key == id) return widget;
    }
    return nullptr;
}

// The button takes the exact size of its image, so changing the image can change the space it
// needs in the row. Ids that do not belong to a tool button are ignored.
void CMFCTimelineToolsDialog::SetButtonImage(int id, int png) {
    auto* button = qobject_cast<QToolButton*>(Control(id));
    if (!button) return;
    QPixmap pixmap(QStringLiteral(":/PNG/%1").arg(png));
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
    button->setFixedSize(pixmap.size());
    button->setProperty("image", png);
}

// Creates the pane's widgets except the graph windows. Each control passes through add, which
// registers it under its id for Control and routes its events through this pane's event filter.
void CMFCTimelineToolsDialog::BuildControls() {
    auto add = [this](int id, QWidget* widget) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        widget->installEventFilter(this);
        mControls.emplace_back(id, widget);
        return widget;
    };
    auto button = [&](int id, int png, const char* tip, bool checkable = false) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        b->setToolTip(QString::fromLatin1(tip));
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        // Registered before the image is set, because SetButtonImage finds the button through
        // Control.
        add(id, b);
        SetButtonImage(id, png);
        return b;
    };
    // The button handlers keep this pointer, so the time manager has to outlive the pane; the
    // destructor also still calls it.
    TimeManager* time = mCore.TimeManager();
    connect(button(kFirst, 214, "Go to the first frame"), &QToolButton::clicked, this,
            [this, time] {
                time->GoToStart();
                if (auto* engine = mCore.TrackableEngine()) engine->ClearHistories();
            });
    connect(button(kStepBack, 215, "Step one frame backward"), &QToolButton::clicked, this,
            [time] { time->StepBackward(1); });
    connect(button(kReverse, 211, "Play in Reverse", true), &QToolButton::clicked, this, [time] {
        // A second click in the running direction pauses; a click on the other button switches
        // direction directly. The click also flips the button's checked state, which UpdateCaption
        // later sets from the actual mode.
        if (time->GetMode() == TimeManager::kModePlayingReverse) {
            time->Pause(false);
        } else {
            time->PlayReverse();
        }
    });
    connect(button(kPlay, 208, "Play", true), &QToolButton::clicked, this, [time] {
        if (time->GetMode() == TimeManager::kModePlayingForward) {
            time->Pause(false);
        } else {
            time->PlayForward();
        }
    });
    connect(button(kStepForward, 210, "Step one frame forward"), &QToolButton::clicked, this,
            [time] { time->StepForward(1); });
    connect(button(kLast, 212, "Go to Last frame"), &QToolButton::clicked, this, [this, time] {
        time->GoToEnd();
        if (auto* engine = mCore.TrackableEngine()) engine->ClearHistories();
    });
    QToolButton* loop = button(kLoop, 221, "Loop playback", true);
    connect(loop, &QToolButton::toggled, this, [time](bool on) { time->SetLooping(on); });
    QToolButton* lock = button(kLock, 359, "Keep time cursor locked in center of Timeline", true);
    // Connected to clicked, not toggled: SetLockToCentre calls setChecked on this button, and
    // toggled would make it call itself again.
    connect(lock, &QToolButton::clicked, this, [this](bool on) { SetLockToCentre(on); });
    mSpeed = new QComboBox(this);
    add(kSpeed, mSpeed);
    mSpeed->setToolTip(QStringLiteral("Playback speed"));
    // The order has to match SpeedForIndex, which turns the position in this list into a speed.
    mSpeed->addItems({QStringLiteral("1/10x"), QStringLiteral("1/4x"), QStringLiteral("1/2x"),
                      QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("4x"),
                      QStringLiteral("10x")});
    // Selects 1x before the signal is connected, so building the pane does not touch the playback
    // speed.
    mSpeed->setCurrentIndex(3);
    connect(mSpeed, &QComboBox::currentIndexChanged, this,
            [time](int index) { time->SetPlaybackSpeed(SpeedForIndex(index)); });
    mStartBox = new QLineEdit(this);
    add(kStart, mStartBox);
    mStartBox->setToolTip(QStringLiteral("Starting frame"));
    connect(mStartBox, &QLineEdit::returnPressed, this, [this] { ApplyStartBox(); });
    mEndBox = new QLineEdit(this);
    add(kEnd, mEndBox);
    mEndBox->setToolTip(QStringLiteral("Ending frame"));
    connect(mEndBox, &QLineEdit::returnPressed, this, [this] { ApplyEndBox(); });
    for (QLineEdit* box : {mStartBox, mEndBox}) box->setFixedSize(50, 18);
    connect(button(kEditor, 225, "Show/Hide editor"), &QToolButton::clicked, this,
            [this] { ShowEditor(!mEditorOpen); });

    mTimecodeLabel = new CGradientLabel(this);
    add(kTimecode, mTimecodeLabel);
    mTimecodeLabel->SetFont(QStringLiteral("Segoe UI"), 140, 700);
    mTimecodeLabel->SetHorizontalAlignment(Qt::AlignHCenter);
    mTimecodeLabel->SetGradientColors(QColor(255, 255, 222), QColor(255, 255, 222));
    mTimecodeLabel->SetTextColor(QColor(35, 35, 35));
    mTimecodeLabel->setFixedSize(140, 17);
    mFrameLabel = new CGradientLabel(this);
    add(kFrameNumber, mFrameLabel);
    mFrameLabel->SetFont(QStringLiteral("Segoe UI"), 100, 600);
    mFrameLabel->SetHorizontalAlignment(Qt::AlignHCenter);
    mFrameLabel->SetGradientColors(QColor(235, 235, 202), QColor(255, 255, 222));
    mFrameLabel->SetTextColor(QColor(90, 90, 90));
    mFrameLabel->setFixedSize(60, 15);
    mTimecodeLabel->SetText(FormatTimecode(mView.currentFrame, mView.frameRate));
    mFrameLabel->SetText(QString::number(mView.currentFrame));

    connect(button(kLive, 230, "Switch to Live mode"), &QToolButton::clicked, this,
            [this] { OnLive(); });
    connect(button(kEdit, 321, "Switch to Edit mode"), &QToolButton::clicked, this,
            [this] { OnEdit(); });
    auto* takeLabel = new CGradientLabel(QStringLiteral("Take"), this);
    add(kTakeLabel, takeLabel);
    auto* delayLabel = new CGradientLabel(QStringLiteral("Delay:"), this);
    add(kDelayLabel, delayLabel);
    for (CGradientLabel* label : {takeLabel, delayLabel}) {
        label->SetFont(QStringLiteral("Segoe UI"), 90, 400);
        label->SetGradientColors(QColor(60, 60, 60), QColor(60, 60, 60));
        label->SetTextColor(QColor(180, 180, 180));
    }
    takeLabel->setFixedSize(30, 20);
    delayLabel->setFixedSize(50, 20);
    delayLabel->SetHorizontalAlignment(Qt::AlignRight);
    mTakeName = new QLineEdit(this);
    add(kTakeName, mTakeName);
    mTakeName->setToolTip(QStringLiteral("Take Name"));
    mTakeName->setFixedSize(180, 20);
    connect(button(kNext, 232, "Next Shot (in current session)"), &QToolButton::clicked, this,
            [this] { OnNext(); });
    connect(button(kAgain, 228, "Take Again (increment current take)"), &QToolButton::clicked, this,
            [this] { OnTakeAgain(); });
    connect(button(kRecord, 233, "Record a Take"), &QToolButton::clicked, this,
            [this] { OnRecord(); });
    mDelay = new QSpinBox(this);
    add(kDelay, mDelay);
    mDelay->setRange(0, 60);
    mDelay->setToolTip(QStringLiteral("Time in seconds until recording starts"));
    mDelay->setFixedSize(60, 20);
    // Part of the row's template but never shown; it does nothing.
    auto* autoNext = new QCheckBox(QStringLiteral("AutoNext"), this);
    add(kAutoNext, autoNext);
    autoNext->hide();

    mToolbar = new CZelToolbar(this);
    mToolbar->setObjectName(QStringLiteral("TimelineToolbar"));
    struct Tool {
        int id, png;
        const char* text;
        bool checkable;
    };
    // The checkable commands show a lasting state, while deleting and merging act once per click.
    const Tool tools[] = {{kCmdChannelView, 370, "Channel View", true},
                          {kCmdTracksView, 272, "Tracks View", true},
                          {kCmdDrawKeys, 216, "Draw Keys", true},
                          {kCmdMoveKeys, 363, "Move Selected Keys", true},
                          {kCmdDeleteKeys, 362, "Delete Selected Keys (Del)", false},
                          {kCmdEditTools, 217, "Show Edit Tools", true},
                          {kCmdMergeDown, 372, "Merge Markers Down", false},
                          {kCmdMergeUp, 373, "Merge Markers Up", false}};
    for (const Tool& tool : tools) {
        QAction* action =
            mToolbar->AddCommand(tool.id, QIcon(QStringLiteral(":/PNG/%1").arg(tool.png)),
                                 QString::fromLatin1(tool.text));
        action->setCheckable(tool.checkable);
    }
    mToolbar->CommandAction(kCmdChannelView)->setChecked(true);
    mToolbar->CommandAction(kCmdMergeDown)->setEnabled(false);
    mToolbar->CommandAction(kCmdMergeUp)->setEnabled(false);
    // The two view actions behave like a radio pair. Clicking the active one would uncheck it, so
    // the handler checks it again and clears the other; setChecked does not emit triggered, so the
    // handlers do not call each other.
    connect(mToolbar->CommandAction(kCmdChannelView), &QAction::triggered, this, [this] {
        mToolbar->CommandAction(kCmdChannelView)->setChecked(true);
        mToolbar->CommandAction(kCmdTracksView)->setChecked(false);
        SetGraphMode(kChannelView);
    });
    connect(mToolbar->CommandAction(kCmdTracksView), &QAction::triggered, this, [this] {
        mToolbar->CommandAction(kCmdTracksView)->setChecked(true);
        mToolbar->CommandAction(kCmdChannelView)->setChecked(false);
        SetGraphMode(kTracksView);
    });
    // Checkable actions flip themselves before triggered: the handlers set the state.
    connect(mToolbar->CommandAction(kCmdDrawKeys), &QAction::triggered, this, [this](bool) {
        // Undoes the automatic flip, so ToggleDrawKeys starts with the action and mDrawKeys in
        // agreement.
        mToolbar->CommandAction(kCmdDrawKeys)->setChecked(mDrawKeys);
        ToggleDrawKeys();
    });
    connect(mToolbar->CommandAction(kCmdMoveKeys), &QAction::triggered, this, [this](bool) {
        mToolbar->CommandAction(kCmdMoveKeys)->setChecked(mMoveKeys);
        ToggleMoveKeys();
    });
    connect(mToolbar->CommandAction(kCmdDeleteKeys), &QAction::triggered, this,
            [this] { DeleteSelectedKeys(); });
    connect(mToolbar->CommandAction(kCmdEditTools), &QAction::triggered, this,
            [this] { emit MainFrameCommand(42105); });
    connect(mToolbar->CommandAction(kCmdMergeDown), &QAction::triggered, this,
            [this] { MergeMarkers(false); });
    connect(mToolbar->CommandAction(kCmdMergeUp), &QAction::triggered, this,
            [this] { MergeMarkers(true); });
    mToolbar->hide();

    mRuler = new CTimelineCtrl(this);
    // The ruler, the range bar and the graph windows all point to the same mView. Each writes its
    // change there and sends a code to OnCommand, which passes it on to the others. The pointers
    // are not owned, so mView and mKeySegments must stay in place while the controls are in use.
    mRuler->SetViewState(&mView);
    mRuler->SetKeySegments(&mKeySegments);
    connect(mRuler, &CTimelineCtrl::Command, this, [this](int code) { OnCommand(code); });
    mRange = new CRangeCtrl(this);
    mRange->SetViewState(&mView);
    connect(mRange, &CRangeCtrl::Command, this, [this](int code) { OnCommand(code); });
    mLaneScroll = new QScrollBar(Qt::Vertical, this);
    mLaneScroll->setObjectName(QStringLiteral("LaneScrollBar"));
    mLaneScroll->setRange(0, 100);
    mLaneScroll->hide();
    connect(mLaneScroll, &QScrollBar::actionTriggered, this,
            [this](int action) { OnLaneScroll(action, mLaneScroll->sliderPosition()); });

    mRecordTimer = new QTimer(this);
    mRecordTimer->setInterval(kRecordTimerMs);
    connect(mRecordTimer, &QTimer::timeout, this, [this] { OnRecordTimer(); });
}

void CMFCTimelineToolsDialog::CreateGraphWindows() {
    // mMainGraph marks the set as made, so further calls do nothing.
    if (mMainGraph) return;
    // Made on first use: a window holding OpenGL widgets composes through
    // OpenGL, which the pane needs only once the editor opens.
    auto make = [this](const QString& name) {
        auto* wnd = new CGLWnd(this);
        wnd->setObjectName(name);
        wnd->SetViewState(&mView);
        wnd->hide();
        connect(wnd, &CGLWnd::Command, this,
                [this](int code, const CNodeSelection* record) { OnCommand(code, record); });
        return wnd;
    };
    mMainGraph = make(QStringLiteral("MainGraph"));
    const char* names[3] = {"XGraphWidget", "YGraphWidget", "ZGraphWidget"};
    const char* letters[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        mWidgets[static_cast<std::size_t>(i)] = make(QString::fromLatin1(names[i]));
        glGraph& g = mWidgets[static_cast<std::size_t>(i)]->Graph();
        g.axisLetter = letters[i];
        g.showBorder = true;
        g.showHandles = false;
    }
    // Runs after all four windows exist, as Graphs hands out the three axis windows without
    // checking them.
    for (CGLWnd* wnd : Graphs()) {
        glGraph& g = wnd->Graph();
        g.marginLeft = g.marginRight = 0;
        g.showRangeLabels = false;
    }
    mMainGraph->Graph().showHandles = true;
    // The edit tools can be chosen before the graphs exist, so the main graph takes over the
    // present choice: 1 draws keys, 2 moves them, 0 selects frames. Drawing wins if both flags are
    // set.
    mMainGraph->Graph().editMode = mDrawKeys ? 1 : mMoveKeys ? 2 : 0;
}

std::vector<CGLWnd*> CMFCTimelineToolsDialog::Graphs() const {
    // Empty until the graph windows are made, which lets the loops over Graphs run at any time
    // without a check of their own.
    if (!mMainGraph) return {};
    return {mMainGraph, mWidgets[0], mWidgets[1], mWidgets[2]};
}

void CMFCTimelineToolsDialog::SetDockingPane(QDockWidget* pane) {
    mDock = pane;
    // Layout and caption were first worked out without a dock, so both are applied again now that
    // there is one.
    ApplyModeLayout();
    UpdateCaption();
}

// ---- threads ----

bool CMFCTimelineToolsDialog::OnGuiThread() const {
    return QThread::currentThread() == thread();
}

double CMFCTimelineToolsDialog::Now() const {
    // A clock passed in with the seams replaces the steady clock, so time can be controlled from
    // outside.
    return mSeams.clock ? mSeams.clock() : SteadySeconds();
}

bool CMFCTimelineToolsDialog::TakeFlag(Flag flag, bool force) {
    // Reads and clears in one atomic step, before the work is done. A request raised by another
    // thread during the work therefore stays up for the next pass instead of being lost. A forced
    // call clears the flag as well.
    const bool was = mFlags[static_cast<std::size_t>(flag)].exchange(false);
    return was || force;
}

// ---- the update step ----

void CMFCTimelineToolsDialog::ProcessPendingUpdates(bool force) {
    // The order carries data downwards: the view range comes before the graph, because
    // ApplyViewRange raises kGraph and that flag is then taken further down in the same pass.
    if (TakeFlag(kSeries, force)) RebuildSeries();
    // Not forced even in a forced pass: the range is applied to the graphs only when somebody has
    // asked for it.
    if (TakeFlag(kView, false)) ApplyViewRange();
    if (TakeFlag(kRuler, force)) mRuler->update();
    if (TakeFlag(kGraph, force)) ApplyGraphAppearance();
    if (TakeFlag(kCaption, force)) UpdateCaption();
    if (TakeFlag(kLayout, force)) ApplyModeLayout();
    if (TakeFlag(kRange, force)) mRange->update();
    if (TakeFlag(kReadout, force)) UpdateReadout();
}

// Refreshes the controls of the current mode only. Edit mode sets the title, the play buttons and
// the range boxes and returns; live mode goes on to the recording row.
void CMFCTimelineToolsDialog::UpdateCaption() {
    TimeManager* time = mCore.TimeManager();
    const int mode = time->GetMode();
    if (mEditMode) {
        if (mDock) {
            MoCapCore::Take* take = CurrentTake(mCore);
            // The title names the take only if it has a name and holds data.
            if (!take || take->Name().empty() || !TakeHoldsData(mCore, take)) {
                mDock->setWindowTitle(QStringLiteral("Timeline"));
            } else {
                mDock->setWindowTitle(QStringLiteral("Timeline  -  %1")
                                          .arg(QString::fromLocal8Bit(take->Name().c_str())));
            }
        }
        // Follows the actual mode, which can change without a click. setChecked does not emit
        // clicked, so playback is not started or paused from here.
        if (auto* play = qobject_cast<QToolButton*>(Control(kPlay)))
            play->setChecked(mode == TimeManager::kModePlayingForward);
        if (auto* reverse = qobject_cast<QToolButton*>(Control(kReverse)))
            reverse->setChecked(mode == TimeManager::kModePlayingReverse);
        mStartBox->setText(QString::number(mView.viewFirst));
        mEndBox->setText(QString::number(mView.viewLast));
        return;
    }
    if (mDock) mDock->setWindowTitle(QStringLiteral("Timeline"));
    const bool recording = mode == TimeManager::kModeRecording;
    Control(kLive)->setEnabled(!recording);
    Control(kEdit)->setEnabled(!recording);
    Control(kNext)->setEnabled(!recording && NextEmptyTake() != nullptr);
    // Take Again needs something to repeat: data in the current take or the name of the last
    // recorded one.
    Control(kAgain)->setEnabled(
        !recording && (TakeHoldsData(mCore, CurrentTake(mCore)) || !mLastRecordedTakeName.empty()));
    // Recording is tested first, so the button stays enabled for stopping even if the camera count
    // drops to zero meanwhile. Without cameras a new recording cannot be started.
    if (recording) {
        SetButtonImage(kRecord, 226);
        Control(kRecord)->setEnabled(true);
    } else if (CountRealCameras() == 0) {
        SetButtonImage(kRecord, 279);
        Control(kRecord)->setEnabled(false);
    } else {
        SetButtonImage(kRecord, 233);
        Control(kRecord)->setEnabled(true);
    }
}

QString CMFCTimelineToolsDialog::FormatTimecode(int f, int r) {
    // A rate of 0 has no seconds: the frames stand alone.
    if (r <= 0) return QString::asprintf("%01d:%02d:%02d:%03d", 0, 0, 0, f);
    // Computed in 64 bits, because 3600 * rate leaves the int range at rates above 596523. At 120
    // frames per second an hour is 432000 frames, so frame 447007 reads 1:02:05:007.
    const long long frame = f, rate = r;
    const long long hours = frame / (3600 * rate);
    const long long minutes = (frame % (3600 * rate)) / (60 * rate);
    const long long seconds = (frame % (60 * rate)) / rate;
    const long long frames = frame % rate;
    return QString::asprintf("%01lld:%02lld:%02lld:%03lld", hours, minutes, seconds, frames);
}

void CMFCTimelineToolsDialog::UpdateReadout() {
    const int frame = mEditMode ? mView.currentFrame : mLiveFrame;
    const int rate = mEditMode ? mView.frameRate : mLiveFrameRate;
    // Called often with unchanged numbers, so the labels are written only when the frame or the
    // rate differs from what they show.
    if (frame == mShownFrame && rate == mShownRate) return;
    mShownFrame = frame;
    mShownRate = rate;
    mFrameLabel->SetText(QString::number(frame));
    mTimecodeLabel->SetText(FormatTimecode(frame, rate));
}

// ---- view range ----

int CMFCTimelineToolsDialog::SetViewFirst(int f) {
    // A frame outside the take is refused and the old value stays. The return value is the one in
    // force, so a caller sees a refusal by comparing. The other end of the view is not checked
    // here; ApplyStartBox moves it when needed.
    if (mView.firstFrame <= f && f <= mView.lastFrame) {
        mView.viewFirst = f;
        ApplyViewRange();
    }
    return mView.viewFirst;
}

int CMFCTimelineToolsDialog::SetViewLast(int f) {
    // The lower limit is 10, not the take's first frame: 5 is refused, 10 is accepted.
    if (10 <= f && f <= mView.lastFrame) {
        mView.viewLast = f;
        ApplyViewRange();
    }
    return mView.viewLast;
}

void CMFCTimelineToolsDialog::ApplyViewRange() {
    for (CGLWnd* wnd : Graphs()) {
        glGraph& g = wnd->Graph();
        {
            // Both ends change under the panel's lock, so a render cannot combine a new first
            // frame with an old last one.
            std::lock_guard<std::recursive_mutex> lock(g.Lock());
            g.minX = static_cast<float>(mView.viewFirst);
            g.maxX = static_cast<float>(mView.viewLast);
        }
        // Hidden windows get the new range but are spared the fitting of their values.
        if (wnd->isVisible()) g.FitVisible();
    }
    SetFlag(kGraphFull);
    SetFlag(kGraph);
}

// Centres the view on the current frame with its width unchanged. The remainder in last keeps odd
// widths: 101 frames around 500 give 450 to 551.
void CMFCTimelineToolsDialog::RecentreView() {
    const int w = mView.viewLast - mView.viewFirst;
    const int c = mView.currentFrame;
    int first = c - w / 2;
    int last = c + w / 2 + w % 2;
    // Past the end of the take the whole window slides back instead of shrinking. With a last
    // frame of 520, 450 to 551 becomes 419 to 520, and the cursor is no longer in the middle. The
    // start is handled the same way.
    if (last > mView.lastFrame) {
        first -= last - mView.lastFrame;
        last = mView.lastFrame;
    }
    if (first < mView.firstFrame) {
        last += mView.firstFrame - first;
        first = mView.firstFrame;
    }
    mView.viewFirst = first;
    mView.viewLast = last;
    SetFlag(kView);
    SetFlag(kRange);
    SetFlag(kGraphFull);
}

void CMFCTimelineToolsDialog::ShowWholeTake() {
    // The present range is saved before it is overwritten below.
    mView.previousViewFirst = mView.viewFirst;
    mView.previousViewLast = mView.viewLast;
    mView.viewFirst = mView.firstFrame;
    mView.viewLast = mView.lastFrame;
    if (mMainGraph && mMainGraph->isVisible()) mMainGraph->Graph().FitAll();
    for (CGLWnd* wnd : mWidgets) {
        if (wnd) wnd->Graph().FitAll();
    }
    for (Flag flag : {kGraphFull, kGraph, kRange, kRuler, kCaption}) SetFlag(flag);
}

void CMFCTimelineToolsDialog::SetLockToCentre(bool on) {
    mLockToCentre = on;
    if (auto* lock = qobject_cast<QToolButton*>(Control(kLock))) lock->setChecked(on);
    // Locking recentres at once by running the update step here instead of waiting for the next
    // one. Unlocking leaves the view where it is.
    if (on) {
        RecentreView();
        SetFlag(kRuler);
        SetFlag(kGraph);
        ProcessPendingUpdates(false);
    }
}

void CMFCTimelineToolsDialog::ApplyStartBox() {
    const int v = mStartBox->text().toInt();  // not a number: 0
    const int applied = SetViewFirst(v);
    // A refused number is replaced in the box by the one still in force. With a take of 0 to 1000
    // and a view of 100 to 200, typing 5000 puts 100 back.
    if (applied != v) mStartBox->setText(QString::number(applied));
    // A start beyond the end drags the end along: with a view of 100 to 200, typing 300 gives 300
    // to 310.
    if (applied > mView.viewLast) mEndBox->setText(QString::number(SetViewLast(applied + 10)));
    mRange->RedrawNow();
    mRuler->RedrawNow();
    ApplyGraphAppearance();
}

void CMFCTimelineToolsDialog::ApplyEndBox() {
    const int v = mEndBox->text().toInt();
    const int applied = SetViewLast(v);
    if (applied != v) mEndBox->setText(QString::number(applied));
    // Mirrors the start box: with a view of 100 to 200, typing 50 as the end moves the start to
    // 40.
    if (applied < mView.viewFirst) mStartBox->setText(QString::number(SetViewFirst(applied - 10)));
    mRange->RedrawNow();
    mRuler->RedrawNow();
    ApplyGraphAppearance();
}

// Central receiver for the ruler, the range bar and the graph windows. The sender has already
// changed mView; this method carries the change to the time manager or the scene and raises flags
// for what has to be redrawn.
void CMFCTimelineToolsDialog::OnCommand(int code, const CNodeSelection* record) {
    TimeManager* time = mCore.TimeManager();
    switch (code) {
        case TimelineCommand::kCurrentFrameChanged:
            // A moved cursor can be drawn over the kept image, so a waiting request for a full
            // render is withdrawn.
            mFlags[kGraphFull].store(false);
            time->SetCurrentFrame(mView.currentFrame, true);
            break;
        case TimelineCommand::kViewChanged:
            if (mLockToCentre) {
                // While locked, the cursor follows the view instead of the other way round: a view
                // of 100 to 301 puts it at 100 + 201 / 2 = 200.
                mView.currentFrame = mView.viewFirst + (mView.viewLast - mView.viewFirst) / 2;
                mFlags[kGraphFull].store(false);
                time->SetCurrentFrame(mView.currentFrame, true);
                SetFlag(kView);
            } else {
                ApplyViewRange();
            }
            // Raised last, after the locked branch has lowered kGraphFull, because a changed range
            // does need a full render.
            for (Flag flag : {kCaption, kRange, kRuler, kGraph, kGraphFull}) SetFlag(flag);
            break;
        case TimelineCommand::kSelectionChanged:
            if (mView.selection.IsEmpty()) {
                time->ClearSelectedRanges();
            } else {
                time->SelectRange(mView.selection, true);
            }
            SetFlag(kGraphFull);
            SetFlag(kGraph);
            break;
        case TimelineCommand::kShowWholeTake:
            ShowWholeTake();
            break;
        case TimelineCommand::kContextMenu:
            ShowMarkerMenu();
            break;
        case TimelineCommand::kNodeSelection: {
            MoCapCore::Scene* scene = CurrentScene(mCore);
            if (record && scene) {
                // An empty id means a press beside the markers and clears the selection. An id the
                // scene does not know changes nothing.
                if (record->node == MoCapCore::UID{}) {
                    scene->ClearSelection();
                } else if (MoCapCore::INode* node = scene->FindNode(record->node)) {
                    node->SetSelected(record->selected);
                }
            }
            // Raised even without a record or a scene, so the series are rebuilt after each such
            // command.
            SetFlag(kSeries);
            break;
        }
        default:
            break;
    }
}
