#include "ui/timeline/CMFCTimelineToolsDialog.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/cTake.h"
#include "camera/Camera.h"
#include "mocapcore/DeleteKeysOp.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackableEngine.h"
#include "ui/timeline/CRangeCtrl.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelToolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>

namespace {

using MoCapCore::FrameRange;
using MoCapCore::TimeManager;

// Control ids of the pane's row.
enum : int {
    kFirst = 1085,
    kStepBack = 1102,
    kReverse = 1104,
    kPlay = 1105,
    kStepForward = 1106,
    kLast = 1107,
    kLoop = 1108,
    kLock = 1109,
    kSpeed = 1117,
    kStart = 1086,
    kEnd = 1112,
    kEditor = 1111,
    kTimecode = 1113,
    kFrameNumber = 1114,
    kLive = 1118,
    kEdit = 1123,
    kTakeLabel = 1122,
    kTakeName = 1119,
    kNext = 1008,
    kAgain = 1120,
    kRecord = 1121,
    kDelayLabel = 1222,
    kDelay = 1220,
    kDelaySpin = 1221,
    kAutoNext = 1013,
};

// Toolbar commands.
enum : int {
    kCmdChannelView = 166,
    kCmdTracksView = 167,
    kCmdDrawKeys = 121,
    kCmdMoveKeys = 156,
    kCmdDeleteKeys = 157,
    kCmdEditTools = 122,
    kCmdMergeDown = 169,
    kCmdMergeUp = 168,
    kCmdRemoveMarkers = 164,
};

constexpr float kSeriesColours[3][4] = {
    {0.9f, 0.2f, 0.2f, 1}, {0.2f, 0.9f, 0.2f, 1}, {37 / 255.0f, 170 / 255.0f, 231 / 255.0f, 1}};
constexpr float kStatsColours[3][4] = {{170 / 255.0f, 197 / 255.0f, 235 / 255.0f, 1},
                                       {141 / 255.0f, 198 / 255.0f, 119 / 255.0f, 1},
                                       {200 / 255.0f, 198 / 255.0f, 119 / 255.0f, 1}};

double SteadySeconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool IsEditMode(int mode) { return mode == 2 || mode == 3 || mode == 4; }

MoCapCore::Take* CurrentTake(cAppCore& core) { return core.TakeManager()->CurrentTake(); }

MoCapCore::Scene* CurrentScene(cAppCore& core) {
    MoCapCore::Take* take = CurrentTake(core);
    return take ? take->GetScene() : nullptr;
}

bool TakeHoldsData(const MoCapCore::Take* take) { return take && !take->IsEmpty(); }

}  // namespace

// ---- construction ----

CMFCTimelineToolsDialog::CMFCTimelineToolsDialog(cAppCore& core, ITimelineHost* host, CTimelineSeams seams,
                                                 QWidget* parent)
    : QWidget(parent), mCore(core), mHost(host), mSeams(std::move(seams)) {
    setObjectName(QStringLiteral("CMFCTimelineToolsDialog"));
    for (auto& flag : mFlags) flag.store(true);
    mFlags[kSeries].store(false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(60, 60, 60));
    setPalette(palette);
    setFocusPolicy(Qt::StrongFocus);
    mScopeOn = core.DisplaySettings().GraphScope != 0;
    BuildControls();

    TimeManager* time = core.TimeManager();
    time->AddObserverLocked(this);
    mEditMode = IsEditMode(time->GetMode());
    ApplyModeLayout();
    if (auto* loop = qobject_cast<QToolButton*>(Control(kLoop))) loop->setChecked(time->IsLooping());
    core.TakeManager()->AddObserver(this);
    if (auto* events = core.StatusEventManager()) events->AddListener(this);
    AttachToCurrentTake();
    RebuildKeySegments();
}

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

QWidget* CMFCTimelineToolsDialog::Control(int id) const {
    for (const auto& [key, widget] : mControls) {
        if (key == id) return widget;
    }
    return nullptr;
}

void CMFCTimelineToolsDialog::SetButtonImage(int id, int png) {
    auto* button = qobject_cast<QToolButton*>(Control(id));
    if (!button) return;
    QPixmap pixmap(QStringLiteral(":/PNG/%1").arg(png));
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
    button->setFixedSize(pixmap.size());
    button->setProperty("image", png);
}

void CMFCTimelineToolsDialog::BuildControls() {
    auto add = [this](int id, QWidget* widget) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        mControls.emplace_back(id, widget);
        return widget;
    };
    auto button = [&](int id, int png, const char* tip, bool checkable = false) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setCheckable(checkable);
        b->setToolTip(QString::fromLatin1(tip));
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        add(id, b);
        SetButtonImage(id, png);
        return b;
    };
    TimeManager* time = mCore.TimeManager();
    connect(button(kFirst, 214, "Go to the first frame"), &QToolButton::clicked, this, [this, time] {
        time->GoToStart();
        if (auto* engine = mCore.TrackableEngine()) engine->ClearHistories();
    });
    connect(button(kStepBack, 215, "Step one frame backward"), &QToolButton::clicked, this,
            [time] { time->StepBackward(1); });
    connect(button(kReverse, 211, "Play in Reverse", true), &QToolButton::clicked, this, [time] {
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
    connect(lock, &QToolButton::clicked, this, [this](bool on) { SetLockToCentre(on); });
    mSpeed = new QComboBox(this);
    add(kSpeed, mSpeed);
    mSpeed->setToolTip(QStringLiteral("Playback speed"));
    mSpeed->addItems({QStringLiteral("1/10x"), QStringLiteral("1/4x"), QStringLiteral("1/2x"), QStringLiteral("1x"),
                      QStringLiteral("2x"), QStringLiteral("4x"), QStringLiteral("10x")});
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
    connect(button(kEditor, 225, "Show/Hide editor"), &QToolButton::clicked, this, [this] { ShowEditor(!mEditorOpen); });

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

    connect(button(kLive, 230, "Switch to Live mode"), &QToolButton::clicked, this, [this] { OnLive(); });
    connect(button(kEdit, 321, "Switch to Edit mode"), &QToolButton::clicked, this, [this] { OnEdit(); });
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
    connect(button(kNext, 232, "Next Shot (in current session)"), &QToolButton::clicked, this, [this] { OnNext(); });
    connect(button(kAgain, 228, "Take Again (increment current take)"), &QToolButton::clicked, this,
            [this] { OnTakeAgain(); });
    connect(button(kRecord, 233, "Record a Take"), &QToolButton::clicked, this, [this] { OnRecord(); });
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
            mToolbar->AddCommand(tool.id, QIcon(QStringLiteral(":/PNG/%1").arg(tool.png)), QString::fromLatin1(tool.text));
        action->setCheckable(tool.checkable);
    }
    mToolbar->CommandAction(kCmdChannelView)->setChecked(true);
    mToolbar->CommandAction(kCmdMergeDown)->setEnabled(false);
    mToolbar->CommandAction(kCmdMergeUp)->setEnabled(false);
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
        mToolbar->CommandAction(kCmdDrawKeys)->setChecked(mDrawKeys);
        ToggleDrawKeys();
    });
    connect(mToolbar->CommandAction(kCmdMoveKeys), &QAction::triggered, this, [this](bool) {
        mToolbar->CommandAction(kCmdMoveKeys)->setChecked(mMoveKeys);
        ToggleMoveKeys();
    });
    connect(mToolbar->CommandAction(kCmdDeleteKeys), &QAction::triggered, this, [this] { DeleteSelectedKeys(); });
    connect(mToolbar->CommandAction(kCmdEditTools), &QAction::triggered, this, [this] { emit MainFrameCommand(42105); });
    connect(mToolbar->CommandAction(kCmdMergeDown), &QAction::triggered, this, [this] { MergeMarkers(false); });
    connect(mToolbar->CommandAction(kCmdMergeUp), &QAction::triggered, this, [this] { MergeMarkers(true); });
    mToolbar->hide();

    mRuler = new CTimelineCtrl(this);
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
    connect(mLaneScroll, &QScrollBar::actionTriggered, this, [this](int action) {
        OnLaneScroll(action, mLaneScroll->sliderPosition());
    });

    mRecordTimer = new QTimer(this);
    mRecordTimer->setInterval(kRecordTimerMs);
    connect(mRecordTimer, &QTimer::timeout, this, [this] { OnRecordTimer(); });
}

void CMFCTimelineToolsDialog::CreateGraphWindows() {
    if (mMainGraph) return;
    // Made on first use: a window holding OpenGL widgets composes through
    // OpenGL, which the pane needs only once the editor opens.
    auto make = [this](const QString& name) {
        auto* wnd = new CGLWnd(this);
        wnd->setObjectName(name);
        wnd->SetViewState(&mView);
        wnd->hide();
        connect(wnd, &CGLWnd::Command, this, [this](int code, const CNodeSelection* record) { OnCommand(code, record); });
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
    for (CGLWnd* wnd : Graphs()) {
        glGraph& g = wnd->Graph();
        g.marginLeft = g.marginRight = 0;
        g.showRangeLabels = false;
    }
    mMainGraph->Graph().showHandles = true;
    mMainGraph->Graph().editMode = mDrawKeys ? 1 : mMoveKeys ? 2 : 0;
}

std::vector<CGLWnd*> CMFCTimelineToolsDialog::Graphs() const {
    if (!mMainGraph) return {};
    return {mMainGraph, mWidgets[0], mWidgets[1], mWidgets[2]};
}

void CMFCTimelineToolsDialog::SetDockingPane(QDockWidget* pane) {
    mDock = pane;
    ApplyModeLayout();
    UpdateCaption();
}

// ---- threads ----

bool CMFCTimelineToolsDialog::OnGuiThread() const { return QThread::currentThread() == thread(); }

template <class Fn>
bool CMFCTimelineToolsDialog::QueueIfNotGui(Fn&& fn) {
    if (OnGuiThread()) return false;
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::QueuedConnection);
    return true;
}

double CMFCTimelineToolsDialog::Now() const { return mSeams.clock ? mSeams.clock() : SteadySeconds(); }

bool CMFCTimelineToolsDialog::TakeFlag(Flag flag, bool force) {
    const bool was = mFlags[static_cast<std::size_t>(flag)].exchange(false);
    return was || force;
}

// ---- the update step ----

void CMFCTimelineToolsDialog::ProcessPendingUpdates(bool force) {
    if (TakeFlag(kSeries, force)) RebuildSeries();
    if (TakeFlag(kView, false)) ApplyViewRange();
    if (TakeFlag(kRuler, force)) mRuler->update();
    if (TakeFlag(kGraph, force)) ApplyGraphAppearance();
    if (TakeFlag(kCaption, force)) UpdateCaption();
    if (TakeFlag(kLayout, force)) ApplyModeLayout();
    if (TakeFlag(kRange, force)) mRange->update();
    if (TakeFlag(kReadout, force)) UpdateReadout();
}

void CMFCTimelineToolsDialog::UpdateCaption() {
    TimeManager* time = mCore.TimeManager();
    const int mode = time->GetMode();
    if (mEditMode) {
        if (mDock) {
            MoCapCore::Take* take = CurrentTake(mCore);
            if (!take || take->Name().empty() || !TakeHoldsData(take)) {
                mDock->setWindowTitle(QStringLiteral("Timeline"));
            } else {
                mDock->setWindowTitle(QStringLiteral("Timeline  -  %1").arg(QString::fromLocal8Bit(take->Name().c_str())));
            }
        }
        if (auto* play = qobject_cast<QToolButton*>(Control(kPlay))) play->setChecked(mode == TimeManager::kModePlayingForward);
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
    Control(kAgain)->setEnabled(!recording && (TakeHoldsData(CurrentTake(mCore)) || !mLastRecordedTakeName.empty()));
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
    if (frame == mShownFrame && rate == mShownRate) return;
    mShownFrame = frame;
    mShownRate = rate;
    mFrameLabel->SetText(QString::number(frame));
    mTimecodeLabel->SetText(FormatTimecode(frame, rate));
}

// ---- view range ----

int CMFCTimelineToolsDialog::SetViewFirst(int f) {
    if (mView.firstFrame <= f && f <= mView.lastFrame) {
        mView.viewFirst = f;
        ApplyViewRange();
    }
    return mView.viewFirst;
}

int CMFCTimelineToolsDialog::SetViewLast(int f) {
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
            std::lock_guard<std::recursive_mutex> lock(g.Lock());
            g.minX = static_cast<float>(mView.viewFirst);
            g.maxX = static_cast<float>(mView.viewLast);
        }
        if (wnd->isVisible()) g.FitVisible();
    }
    SetFlag(kGraphFull);
    SetFlag(kGraph);
}

void CMFCTimelineToolsDialog::RecentreView() {
    const int w = mView.viewLast - mView.viewFirst;
    const int c = mView.currentFrame;
    int first = c - w / 2;
    int last = c + w / 2 + w % 2;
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
    if (applied != v) mStartBox->setText(QString::number(applied));
    if (applied > mView.viewLast) mEndBox->setText(QString::number(SetViewLast(applied + 10)));
    mRange->RedrawNow();
    mRuler->RedrawNow();
    ApplyGraphAppearance();
}

void CMFCTimelineToolsDialog::ApplyEndBox() {
    const int v = mEndBox->text().toInt();
    const int applied = SetViewLast(v);
    if (applied != v) mEndBox->setText(QString::number(applied));
    if (applied < mView.viewFirst) mStartBox->setText(QString::number(SetViewFirst(applied - 10)));
    mRange->RedrawNow();
    mRuler->RedrawNow();
    ApplyGraphAppearance();
}

void CMFCTimelineToolsDialog::OnCommand(int code, const CNodeSelection* record) {
    TimeManager* time = mCore.TimeManager();
    switch (code) {
        case TimelineCommand::kCurrentFrameChanged:
            mFlags[kGraphFull].store(false);
            time->SetCurrentFrame(mView.currentFrame, true);
            break;
        case TimelineCommand::kViewChanged:
            if (mLockToCentre) {
                mView.currentFrame = mView.viewFirst + (mView.viewLast - mView.viewFirst) / 2;
                mFlags[kGraphFull].store(false);
                time->SetCurrentFrame(mView.currentFrame, true);
                SetFlag(kView);
            } else {
                ApplyViewRange();
            }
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
                if (record->node == MoCapCore::UID{}) {
                    scene->ClearSelection();
                } else if (MoCapCore::INode* node = scene->FindNode(record->node)) {
                    node->SetSelected(record->selected);
                }
            }
            SetFlag(kSeries);
            break;
        }
        default:
            break;
    }
}

// ---- callbacks ----

void CMFCTimelineToolsDialog::OnCurrentFrameChanged(TimeManager* time) {
    const int mode = time->GetMode();
    if (mode == TimeManager::kModeLive && mScopeOn) RecordLiveSample();
    if (QueueIfNotGui([this, time] { OnCurrentFrameChanged(time); })) return;
    const int frame = time->CurrentFrame();
    if (mode == TimeManager::kModeLive) {
        if (mScopeOn) {
            if (!mStatsBuilt) BuildScopeSeries();
            mView.viewFirst = 0;
            mView.viewLast = kRingSize;
            mLiveFrame = 0;
            {
                std::lock_guard<std::mutex> lock(mRingLock);
                mView.currentFrame = mRingIndex;
            }
            if (mMainGraph) {
                glGraph& g = mMainGraph->Graph();
                std::lock_guard<std::recursive_mutex> lock(g.Lock());
                g.minY = 0;
                g.maxY = 10;
                g.fitAll = false;
                g.showSeriesNames = false;
                g.showBorder = true;
                g.autoFitPending = false;
            }
        } else {
            mView.currentFrame = frame;
        }
    } else if (mode == TimeManager::kModeRecording) {
        mLiveFrame = frame;
    } else {
        mLiveFrame = 0;
        mView.currentFrame = frame;
        if (mLockToCentre) RecentreView();
    }
    SetFlag(kRuler);
    SetFlag(kReadout);
    SetFlag(kGraph);
}

void CMFCTimelineToolsDialog::RecordLiveSample() {
    const cAppCoreStatistics stats = mCore.Statistics();
    std::lock_guard<std::mutex> lock(mRingLock);
    mRingIndex = (mRingIndex + 1) % kRingSize;
    mRing[0][static_cast<std::size_t>(mRingIndex)] = stats.systemLatency;
    mRing[1][static_cast<std::size_t>(mRingIndex)] = stats.pointCloudResidual;
}

double CMFCTimelineToolsDialog::RingSample(int which, int index) const {
    std::lock_guard<std::mutex> lock(mRingLock);
    return mRing[static_cast<std::size_t>(which)][static_cast<std::size_t>(index)];
}

QString CMFCTimelineToolsDialog::CameraEventSeriesName() const {
    return mStatsSeries.size() == 3 ? QString::fromStdString(mStatsSeries[2]->name) : mCameraEventName;
}

void CMFCTimelineToolsDialog::OnFrameRateChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnFrameRateChanged(time); })) return;
    mView.frameRate = mLiveFrameRate = static_cast<int>(time->FrameRate() + 0.5);
    SetFlag(kCaption);
}

void CMFCTimelineToolsDialog::OnFrameBoundsChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnFrameBoundsChanged(time); })) return;
    const FrameRange bounds = time->FrameBounds();
    mView.firstFrame = mView.viewFirst = bounds.first;
    mView.lastFrame = mView.viewLast = bounds.last;
    mView.frameSpan = bounds.Length();
    mView.currentFrame = time->CurrentFrame();
    SetFlag(kRange);
    SetFlag(kRuler);
}

void CMFCTimelineToolsDialog::OnSelectionRangeChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnSelectionRangeChanged(time); })) return;
    const FrameRange range = time->SelectionRange();
    mView.viewFirst = range.first;
    mView.viewLast = range.last;
    mView.currentFrame = time->CurrentFrame();
    SetFlag(kRange);
    SetFlag(kRuler);
    SetFlag(kGraphFull);
}

void CMFCTimelineToolsDialog::OnModeChanged(TimeManager* time, int previousMode) {
    if (QueueIfNotGui([this, time, previousMode] { OnModeChanged(time, previousMode); })) return;
    const int mode = time->GetMode();
    mEditMode = IsEditMode(mode);
    SetFlag(kCaption);
    if (IsEditMode(previousMode) != mEditMode) {
        SetFlag(kLayout);
        SetFlag(kGraphFull);
        ApplyGraphAppearance();
        SetFlag(kGraphFull);
    }
}

void CMFCTimelineToolsDialog::OnSelectedRangesChanged(TimeManager* time) {
    if (QueueIfNotGui([this, time] { OnSelectedRangesChanged(time); })) return;
    const MoCapCore::FrameRangeList ranges = time->SelectedRanges();
    mView.selection = ranges.empty() ? FrameRange::Empty() : ranges.front();
    SetFlag(kGraphFull);
    SetFlag(kGraph);
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::AttachToCurrentTake() {
    MoCapCore::Take* take = CurrentTake(mCore);
    MoCapCore::Scene* scene = take ? take->GetScene() : nullptr;
    MoCapCore::Observer<MoCapCore::Take, MoCapCore::ITakeObserver>::DetachAll();
    MoCapCore::Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
    if (take) take->AddObserver(static_cast<MoCapCore::ITakeObserver*>(this), true);
    if (scene) scene->AddObserver(static_cast<MoCapCore::ISceneObserver*>(this), true);
    mWatchedTake = take;
    mWatchedScene = scene;
}

void CMFCTimelineToolsDialog::FillTakeNameForCurrent() {
    MoCapCore::Take* take = CurrentTake(mCore);
    if (take && take->IsEmpty()) {
        mTakeName->setText(QString::fromLocal8Bit(take->Name().c_str()));
    } else {
        mTakeName->clear();
    }
}

void CMFCTimelineToolsDialog::OnCurrentTakeChanged(MoCapCore::TakeManager* manager) {
    if (QueueIfNotGui([this, manager] { OnCurrentTakeChanged(manager); })) return;
    for (Flag flag : {kGraph, kCaption, kRange, kRuler, kReadout}) SetFlag(flag);
    AttachToCurrentTake();
    RebuildSeries();
    RebuildKeySegments();
    SetFlag(kGraphFull);
    if (!mEditMode && mCore.TimeManager()->GetMode() != TimeManager::kModeRecording) FillTakeNameForCurrent();
}

void CMFCTimelineToolsDialog::OnTakesChanged(MoCapCore::TakeManager*) { SetFlag(kCaption); }

void CMFCTimelineToolsDialog::OnTakeInfoChanged(MoCapCore::Take* take) {
    if (QueueIfNotGui([this, take] { OnTakeInfoChanged(take); })) return;
    // The take is looked at only while it is still the current one.
    if (mEditMode || mCore.TimeManager()->GetMode() == TimeManager::kModeRecording) return;
    MoCapCore::Take* current = CurrentTake(mCore);
    if (take == current && current->IsEmpty()) mTakeName->setText(QString::fromLocal8Bit(current->Name().c_str()));
}

void CMFCTimelineToolsDialog::OnTakeContentChanged(MoCapCore::Take* take) {
    if (QueueIfNotGui([this, take] { OnTakeContentChanged(take); })) return;
    RebuildKeySegments();
    for (Flag flag : {kRuler, kReadout, kGraph, kSeries, kRange, kGraphFull, kCaption}) SetFlag(flag);
}

void CMFCTimelineToolsDialog::OnNodesChanged(MoCapCore::Scene* scene) {
    if (QueueIfNotGui([this, scene] { OnNodesChanged(scene); })) return;
    RebuildKeySegments();
    SetFlag(kRuler);
    SetFlag(kSeries);
    SetFlag(kGraphFull);
}

void CMFCTimelineToolsDialog::OnNodeValuesChanged(MoCapCore::Scene* scene) { OnNodesChanged(scene); }

void CMFCTimelineToolsDialog::OnSelectionChanged(MoCapCore::Scene* scene) {
    if (QueueIfNotGui([this, scene] { OnSelectionChanged(scene); })) return;
    OnNodesChanged(scene);
    SetFlag(kCaption);
}

void CMFCTimelineToolsDialog::OnStatusEvent(Fennick::StatusEventManager*, const Fennick::StatusEvent& event) {
    if (QueueIfNotGui([this, event] { ApplyStatusEvent(event); })) return;
    ApplyStatusEvent(event);
}

void CMFCTimelineToolsDialog::ApplyStatusEvent(const Fennick::StatusEvent& event) {
    if (!mScopeOn || event.category != Fennick::StatusEvent::kDevice) return;
    int cameraId = -1;
    mCore.LockDeviceList();
    if (TrackerCamera* camera = mCore.CameraByID(event.source); camera && camera->IsSelected() && camera->Device())
        cameraId = camera->Device()->CameraID();
    mCore.UnlockDeviceList();
    if (cameraId < 0) return;
    mCameraEventName = QStringLiteral("Camera %1").arg(cameraId);
    if (mStatsSeries.size() == 3) mStatsSeries[2]->name = mCameraEventName.toStdString();
    std::lock_guard<std::mutex> lock(mRingLock);
    WriteCameraEvent(mRing[2], mRingIndex, event.severity);
}

void CMFCTimelineToolsDialog::WriteCameraEvent(std::array<double, 500>& ring, int index, double severity) {
    if (index < 0 || index >= kRingSize) return;
    ring[static_cast<std::size_t>(index)] = severity;
    // The sample after the ring's last one is its first.
    ring[static_cast<std::size_t>((index + 1) % kRingSize)] = severity;
}

// ---- layout ----

void CMFCTimelineToolsDialog::ShowOnly(const std::vector<int>& ids, bool shown) {
    for (int id : ids) {
        if (QWidget* w = Control(id)) w->setVisible(shown);
    }
}

int CMFCTimelineToolsDialog::LayoutHeight() const {
    if (!mEditMode) return kLiveHeight;
    // Before the editor was ever sized, it opens at a usable height.
    if (mEditorOpen) return mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    return kEditHeight;
}

void CMFCTimelineToolsDialog::FixDockHeight(int height) {
    setMinimumHeight(height);
    setMaximumHeight(height);
}

void CMFCTimelineToolsDialog::MoveFloatingTop(int delta) {
    if (!mDock || !mDock->isFloating()) return;
    QRect g = mDock->geometry();
    g.setTop(g.top() + delta);
    mDock->setGeometry(g);
}

void CMFCTimelineToolsDialog::ApplyModeLayout() {
    const std::vector<int> liveOnly = {kTakeLabel, kTakeName, kNext, kAgain, kRecord, kDelay, kDelayLabel};
    const std::vector<int> editOnly = {kFirst, kStepBack, kReverse, kPlay, kStepForward, kLast, kLoop, kLock,
                                       kSpeed, kStart, kEnd, kEditor};
    const int editorHeight = mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    int height = kLiveHeight;
    if (mEditMode) {
        SetButtonImage(kEdit, 229);
        SetButtonImage(kLive, 322);
        ShowOnly(liveOnly, false);
        ShowOnly(editOnly, true);
        if (mEditorOpen) {
            mToolbar->show();
            CreateGraphWindows();
            SetGraphMode(mGraphMode);
        } else {
            mToolbar->hide();
            for (CGLWnd* wnd : Graphs()) wnd->hide();
        }
        mRuler->show();
        mRange->show();
        height = mEditorOpen ? editorHeight : kEditHeight;
    } else {
        SetButtonImage(kLive, 230);
        SetButtonImage(kEdit, 321);
        ShowOnly(editOnly, false);
        for (CGLWnd* wnd : Graphs()) wnd->hide();
        mToolbar->hide();
        mRuler->hide();
        mRange->hide();
        mLaneScroll->hide();
        ShowOnly(liveOnly, true);
        if (mScopeOn) {
            Control(kEditor)->show();
            if (mEditorOpen) {
                CreateGraphWindows();
                mMainGraph->show();
            }
        }
        height = kLiveHeight;
        if (mScopeOn && mEditorOpen) height = editorHeight;
    }
    if (QWidget* autoNext = Control(kAutoNext)) autoNext->hide();
    emit PaneHeightRequested(kTimelinePaneIndex, height, 0);
    if (mDock) {
        if (!mEditMode || !mEditorOpen) {
            FixDockHeight(height);
        } else {
            setMinimumHeight(kEditHeight);
            setMaximumHeight(1000);
        }
        if (mEditMode) {
            MoveFloatingTop(mEditorOpen ? kLiveHeight - editorHeight : kLiveHeight - kEditHeight);
        } else {
            MoveFloatingTop(mEditorOpen ? editorHeight - kLiveHeight : kEditHeight - kLiveHeight);
        }
    }
    PlaceControls(width(), this->height());
    update();
}

void CMFCTimelineToolsDialog::ShowEditor(bool open) {
    if (mEditorOpen && !open && mEditMode && height() > kEditHeight)
        mEditorRect = QRect(mapToGlobal(QPoint(0, 0)), size());
    mEditorOpen = open;
    const int editorHeight = mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    const int h = open ? editorHeight : (mEditMode ? kEditHeight : kLiveHeight);
    mToolbar->setVisible(open && mEditMode);
    emit PaneHeightRequested(kTimelinePaneIndex, h, 0);
    if (open) {
        CreateGraphWindows();
        if (mDock) {
            setMinimumHeight(kEditHeight);
            setMaximumHeight(1000);
        }
        RebuildSeries();
        if (mEditMode) {
            SetGraphMode(mGraphMode);
        } else {
            SetGraphMode(kCurveView);
            if (!mStatsBuilt) BuildScopeSeries();
            std::vector<glGraphSeries*> stats;
            for (auto& s : mStatsSeries) stats.push_back(s.get());
            mMainGraph->Graph().series = stats;
        }
    } else {
        for (CGLWnd* wnd : Graphs()) wnd->hide();
        mLaneScroll->hide();
        if (mDock) FixDockHeight(h);
    }
    MoveFloatingTop(open ? kEditHeight - editorHeight : editorHeight - kEditHeight);
    SetButtonImage(kEditor, open ? 224 : 225);
    PlaceControls(width(), height());
    update();
}

int CMFCTimelineToolsDialog::RecordCountdownSeconds() const { return mEditMode ? 0 : mCountdownSeconds; }

QRect CMFCTimelineToolsDialog::GraphArea() const {
    const int cx = width(), cy = height();
    if (mEditMode) {
        const int top = mToolbar->isVisibleTo(this) ? mToolbar->sizeHint().height() : 0;
        int right = cx;
        if (mLaneScroll->isVisibleTo(this)) right -= mLaneScroll->sizeHint().width();
        const int bottom = cy - kRowHeight - kRangeHeight - kRulerHeight - 9;
        return QRect(QPoint(0, top), QPoint(right - 1, bottom - 1));
    }
    return QRect(0, 0, cx, std::max(0, cy - kRowHeight - 10));
}

void CMFCTimelineToolsDialog::PlaceGraphs(const QRect& area) {
    if (!mMainGraph) return;
    if (mGraphMode == kChannelView && mEditMode) {
        const int h = area.height();
        mWidgets[0]->setGeometry(area.left(), area.top(), area.width(), h / 3);
        mWidgets[1]->setGeometry(area.left(), area.top() + h / 3, area.width(), h / 3);
        mWidgets[2]->setGeometry(area.left(), area.top() + 2 * (h / 3), area.width(), h / 3 + h % 3);
    } else {
        mMainGraph->setGeometry(area);
        if (mGraphMode == kTracksView) mMainGraph->Graph().FitVisible();
    }
}

void CMFCTimelineToolsDialog::resizeEvent(QResizeEvent*) {
    mScopeOn = mCore.DisplaySettings().GraphScope != 0;
    PlaceControls(width(), height());
}

void CMFCTimelineToolsDialog::PlaceControls(int cx, int cy) {
    int y = 0;
    if (mEditMode) {
        const int toolbarHeight = mToolbar->isVisibleTo(this) ? mToolbar->sizeHint().height() : 0;
        mToolbar->setGeometry(0, 0, cx, toolbarHeight);
        y = toolbarHeight;
        if (mEditorOpen) {
            UpdateLaneScrollBar();
            const QRect area = GraphArea();
            PlaceGraphs(area);
            if (mLaneScroll->isVisibleTo(this))
                mLaneScroll->setGeometry(cx - mLaneScroll->sizeHint().width(), area.top(), mLaneScroll->sizeHint().width(),
                                         area.height());
            y = area.bottom() + 1;
        }
        int w = cx;
        if (mLaneScroll->isVisibleTo(this) && mGraphMode == kTracksView) w -= mLaneScroll->sizeHint().width();
        mRuler->setGeometry(0, y, w, kRulerHeight);
        y += kRulerHeight;
        mRange->setGeometry(0, y, cx, kRangeHeight);
    } else if (mScopeOn && mEditorOpen) {
        const QRect area(0, 0, cx, std::max(0, cy - kRowHeight - 10));
        PlaceGraphs(area);
        y = area.height();
    }
    int t = 0;
    if (mEditMode) {
        y += kRangeHeight + 10;
        t = y - 1;
    } else if (mScopeOn) {
        y += 10;
        t = y;
    } else {
        y += 11;
        t = 10;
    }
    const int b = y + 7;
    auto place = [this](int id, int x, int top) {
        if (QWidget* w = Control(id)) w->move(x, top);
    };
    place(kLive, 10, b);
    place(kEdit, 63, b);
    mReadoutBox = QRect(QPoint(510, t), QPoint(700 - 1, t + 40 - 1));
    place(kTimecode, 535, t + 3);
    place(kFrameNumber, 575, t + 22);
    if (!mEditMode) {
        place(kTakeLabel, 140, y + 12);
        place(kTakeName, 180, y + 10);
        place(kNext, 365, b);
        place(kAgain, 428, b);
        place(kRecord, 730, y + 1);
        place(kDelayLabel, 770, y + 12);
        place(kDelay, 830, y + 10);
        if (mScopeOn) {
            QWidget* editor = Control(kEditor);
            place(kEditor, std::max(890, cx - editor->width() - 10), y + 10);
        }
    } else {
        const int xs[6] = {240, 275, 310, 345, 380, 415};
        const int ids[6] = {kFirst, kStepBack, kReverse, kPlay, kStepForward, kLast};
        for (int i = 0; i < 6; ++i) place(ids[i], xs[i], y + 6);
        place(kStart, 710, y + 2);
        place(kEnd, 710, y + 19);
        place(kLoop, 765, y + 8);
        place(kLock, 800, y + 8);
        place(kSpeed, 839, y + 12);
        QWidget* editor = Control(kEditor);
        place(kEditor, std::max(904, cx - editor->width() - 10), y + 6);
    }
    if (mEditorOpen && (mEditMode || mScopeOn) && height() > kEditHeight)
        mEditorRect = QRect(mapToGlobal(QPoint(0, 0)), size());
}

void CMFCTimelineToolsDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(mReadoutBox), 7, 7);
    QLinearGradient gradient(mReadoutBox.topLeft(), mReadoutBox.bottomLeft());
    gradient.setColorAt(0, QColor(255, 255, 222));
    gradient.setColorAt(0.5, QColor(255, 255, 222));
    gradient.setColorAt(0.5001, QColor(235, 235, 202));
    gradient.setColorAt(1, QColor(255, 255, 222));
    painter.fillPath(path, gradient);
    painter.setPen(QPen(QColor(42, 42, 42), 2));
    painter.drawPath(path);
}

void CMFCTimelineToolsDialog::keyPressEvent(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == mTakeName || focus == mStartBox || focus == mEndBox) {
        QWidget::keyPressEvent(event);
        return;
    }
    TimeManager* time = mCore.TimeManager();
    switch (event->key()) {
        case Qt::Key_Left:
            time->StepBackward(1);
            break;
        case Qt::Key_Right:
            time->StepForward(1);
            break;
        case Qt::Key_Down:
            time->StepBackward(10);
            break;
        case Qt::Key_Up:
            time->StepForward(10);
            break;
        case Qt::Key_Delete:
            if (mGraphMode == kCurveView) {
                DeleteSelectedKeys();
            } else if (mGraphMode == kTracksView) {
                RemoveSelectedMarkers();
            }
            break;
        case Qt::Key_A:
            mView.viewFirst = mView.firstFrame;
            mView.viewLast = mView.lastFrame;
            ApplyViewRange();
            for (Flag flag : {kCaption, kRange, kRuler, kGraph, kGraphFull}) SetFlag(flag);
            break;
        case Qt::Key_F:
            if (!mView.selection.IsEmpty() && mView.selection.last - mView.selection.first + 1 >= 2) {
                SetViewFirst(mView.selection.first);
                SetViewLast(mView.selection.last);
                if (mLockToCentre)
                    time->SetCurrentFrame((mView.selection.first + mView.selection.last) / 2, true);
                for (Flag flag : {kCaption, kRange, kRuler, kGraph, kGraphFull}) SetFlag(flag);
                ProcessPendingUpdates(false);
            }
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

// ---- graph area ----

void CMFCTimelineToolsDialog::UpdateCommandStates() {
    const bool tracks = mGraphMode == kTracksView;
    const int selected = static_cast<int>(mSelectedMarkers.size());
    mToolbar->CommandAction(kCmdDrawKeys)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdMoveKeys)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdEditTools)->setEnabled(!tracks);
    mToolbar->CommandAction(kCmdDeleteKeys)->setEnabled(!tracks && !mView.selection.IsEmpty());
    mToolbar->CommandAction(kCmdMergeUp)->setEnabled(tracks && selected >= 2);
    mToolbar->CommandAction(kCmdMergeDown)->setEnabled(tracks && selected >= 2);
}

void CMFCTimelineToolsDialog::SetGraphMode(int mode) {
    mGraphMode = mode;
    if (!mEditorOpen) {
        UpdateCommandStates();
        return;
    }
    CreateGraphWindows();
    glGraph& main = mMainGraph->Graph();
    main.marginLeft = 0;
    mRuler->SetLeftMargin(0);
    if (mode == kCurveView) {
        main.laneMode = false;
        main.showHandles = main.showHover = true;
        main.showBorder = false;
        mMainGraph->show();
        for (CGLWnd* wnd : mWidgets) wnd->hide();
        mMainGraph->Refresh(true);
    } else if (mode == kTracksView) {
        RebuildSeries();
        main.laneMode = main.showHandles = main.showBorder = main.showHover = true;
        main.marginLeft = 150;
        mRuler->SetLeftMargin(150);
        mMainGraph->show();
        for (CGLWnd* wnd : mWidgets) wnd->hide();
        UpdateLaneScrollBar();
        main.FitToData();
        mMainGraph->Refresh(true);
    } else {
        RebuildSeries();
        mWidgets[0]->Graph().showHandles = false;
        mLaneScroll->hide();
        mMainGraph->hide();
        for (CGLWnd* wnd : mWidgets) {
            wnd->Graph().showBorder = true;
            wnd->show();
            wnd->Refresh(true);
        }
        ApplyViewRange();
    }
    UpdateCommandStates();
    PlaceControls(width(), height());
    update();
    SetFlag(kGraphFull);
    ApplyGraphAppearance();
    mRuler->update();
}

void CMFCTimelineToolsDialog::RebuildSeries() {
    MoCapCore::Scene* scene = CurrentScene(mCore);
    mSelectedMarkers.clear();
    MoCapCore::MarkerList markers;
    if (scene) scene->GetMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) {
        if (marker->IsSelected()) mSelectedMarkers.push_back(marker->ID());
    }
    // The panels let go of the old series before they are deleted.
    for (CGLWnd* wnd : Graphs()) {
        std::lock_guard<std::recursive_mutex> lock(wnd->Graph().Lock());
        if (!(wnd == mMainGraph && !mEditMode && mStatsBuilt)) wnd->Graph().series.clear();
    }
    mAllSeries.clear();
    mXSeries.clear();
    mYSeries.clear();
    mZSeries.clear();
    if (mEditorOpen && scene && mEditMode) {
        auto makeThree = [this](MoCapCore::INode* node, bool flagSelected, bool toAxes) {
            std::string name = node->Name();
            if (name.empty()) name = "Unnamed";
            const bool selected = flagSelected && std::find(mSelectedMarkers.begin(), mSelectedMarkers.end(),
                                                            node->ID()) != mSelectedMarkers.end();
            for (int axis = 0; axis < 3; ++axis) {
                auto series = std::make_unique<glGraphChannelSeries>();
                series->SetChannel(node->PositionChannel(), axis);
                series->name = name;
                std::copy(kSeriesColours[axis], kSeriesColours[axis] + 4, series->color);
                series->node = node->ID();
                series->selected = selected;
                std::vector<glGraphSeries*>& list = axis == 0 ? mXSeries : axis == 1 ? mYSeries : mZSeries;
                if (toAxes || selected) list.push_back(series.get());
                mAllSeries.push_back(std::move(series));
            }
        };
        if (mGraphMode == kTracksView) {
            const std::size_t n = std::min<std::size_t>(markers.size(), kTracksViewLimit);
            for (std::size_t i = 0; i < n; ++i) makeThree(markers[i], true, false);
        } else {
            for (MoCapCore::INode* node : scene->SelectedNodes()) {
                if (node->PositionChannel()) makeThree(node, false, true);
            }
        }
        if (mMainGraph) {
            std::vector<glGraphSeries*> all;
            for (auto& s : mAllSeries) all.push_back(s.get());
            {
                std::lock_guard<std::recursive_mutex> lock(mMainGraph->Graph().Lock());
                mMainGraph->Graph().series = all;
            }
            const std::vector<glGraphSeries*>* lists[3] = {&mXSeries, &mYSeries, &mZSeries};
            for (int i = 0; i < 3; ++i) {
                std::lock_guard<std::recursive_mutex> lock(mWidgets[static_cast<std::size_t>(i)]->Graph().Lock());
                mWidgets[static_cast<std::size_t>(i)]->Graph().series = *lists[i];
            }
        }
        SetFlag(kView);
        SetFlag(kGraph);
    }
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::BuildScopeSeries() {
    mStatsSeries.clear();
    const char* names[3] = {"Latency", "Residual", "Camera Event"};
    for (int i = 0; i < 3; ++i) {
        auto series = std::make_unique<glGraphDoubleSeries>();
        series->SetData(nullptr, mRingCopy[static_cast<std::size_t>(i)].data(), kRingSize, false);
        series->indexAsX = true;
        series->name = i == 2 ? mCameraEventName.toStdString() : names[i];
        std::copy(kStatsColours[i], kStatsColours[i] + 4, series->color);
        mStatsSeries.push_back(std::move(series));
    }
    if (mMainGraph) {
        glGraph& g = mMainGraph->Graph();
        std::lock_guard<std::recursive_mutex> lock(g.Lock());
        g.series.clear();
        for (auto& s : mStatsSeries) g.series.push_back(s.get());
        g.fitAll = true;
        g.showSeriesNames = true;
    }
    mStatsBuilt = true;
}

void CMFCTimelineToolsDialog::ApplyGraphAppearance() {
    if (!mEditorOpen || !mMainGraph) {
        mFlags[kGraphFull].store(false);
        return;
    }
    {
        // The statistics are drawn from a copy of the ring.
        std::lock_guard<std::mutex> lock(mRingLock);
        mRingCopy = mRing;
    }
    const cDisplaySettings& display = mCore.DisplaySettings();
    const std::uint32_t packed = display.GraphBackgroundColor;
    const bool light = display.GraphColorScheme == 1;
    const float e = light ? 128 / 255.0f : 180 / 255.0f;
    const float f = light ? 64 / 255.0f : 245 / 255.0f;
    const bool full = mFlags[kGraphFull].exchange(false);
    for (CGLWnd* wnd : Graphs()) {
        glGraph& g = wnd->Graph();
        {
            std::lock_guard<std::recursive_mutex> lock(g.Lock());
            g.background[0] = static_cast<float>(packed & 0xFF) / 255.0f;
            g.background[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
            g.background[2] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
            g.background[3] = 1;
            g.border[0] = g.border[1] = g.border[2] = e;
            g.border[3] = 1;
            for (float* c : {g.titleLabel.color, g.HoverLabel().color}) {
                c[0] = c[1] = c[2] = f;
                c[3] = 1;
            }
            g.lightBackground = light;
        }
        if (!wnd->isVisible()) continue;
        if (full) {
            wnd->Refresh(true);
        } else {
            g.fullRedraw = false;
            wnd->UpdateCursor();
        }
    }
}

void CMFCTimelineToolsDialog::RebuildKeySegments() {
    mKeySegments.clear();
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    MoCapCore::MarkerList markers;
    scene->GetSelectedMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) {
        const MoCapCore::Vector3fChannel* channel = marker->PositionChannel();
        if (!channel) continue;
        MoCapCore::FrameRangeList segments;
        channel->CollectSegmentsIn(FrameRange::Unbounded(), segments);
        for (const FrameRange& s : segments)
            mKeySegments.push_back({std::max(s.first, mView.firstFrame), std::min(s.last, mView.lastFrame), marker->ID()});
    }
    mRuler->SetKeySegments(&mKeySegments);
}

void CMFCTimelineToolsDialog::UpdateLaneScrollBar() {
    if (!mMainGraph || mGraphMode != kTracksView || !mEditorOpen) {
        mLaneScroll->hide();
        return;
    }
    const int r = mMainGraph->Graph().rowHeight;
    const int n = static_cast<int>(mMainGraph->Graph().series.size()) / 3;
    const int h = std::max(0, GraphArea().height());
    if (n > 0 && h < (r + 5) * n) {
        const int page = h / (r + 5);
        mLaneScroll->setRange(0, n);
        mLaneScroll->setPageStep(page);
        mLaneScroll->setValue(n - (h / ((r + 5) * n)) * n);
        mLaneScroll->show();
    } else {
        mLaneScroll->hide();
    }
}

void CMFCTimelineToolsDialog::OnLaneScroll(int action, int thumb) {
    if (!mLaneScroll->isVisibleTo(this) || !mMainGraph) return;
    int position = mLaneScroll->value();
    const int page = mLaneScroll->pageStep();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub: position = std::max(0, position - 1); break;
        case QAbstractSlider::SliderSingleStepAdd: position = std::min(122, position + 1); break;
        case QAbstractSlider::SliderPageStepAdd: position = std::min(122, position + page); break;
        case QAbstractSlider::SliderPageStepSub: position = std::max(0, position - page); break;
        case QAbstractSlider::SliderMove: position = thumb; break;
        case QAbstractSlider::SliderToMinimum: position = 0; break;
        case QAbstractSlider::SliderToMaximum: position = 122; break;
        default: break;
    }
    QSignalBlocker block(mLaneScroll);
    mLaneScroll->setValue(position);
    glGraph& g = mMainGraph->Graph();
    const int r = g.rowHeight;
    const int n = static_cast<int>(g.series.size()) / 3;
    const int c = (r + 5) * n - GraphArea().height() + 2;
    if (c > 0) {
        const int denominator = mLaneScroll->maximum() - page + 1;
        const float fraction = denominator > 0 ? std::min(1.0f, static_cast<float>(position) / denominator) : 1.0f;
        g.laneScroll = static_cast<float>(c) * fraction;
        mMainGraph->Refresh(true);
    }
}

void CMFCTimelineToolsDialog::ShowMarkerMenu() {
    if (mGraphMode != kTracksView) return;
    const int selected = static_cast<int>(mSelectedMarkers.size());
    bool owned = false;
    for (const MoCapCore::UID& id : mSelectedMarkers) {
        MoCapCore::UID owner;
        if (mCore.FindMarkerOwner(id, owner)) owned = true;
    }
    const std::vector<CTimelineSeams::MenuEntry> entries = {
        {kCmdMergeUp, QStringLiteral("Merge Marker Up"), selected >= 2},
        {kCmdMergeDown, QStringLiteral("Merge Marker Down"), selected >= 2},
        {kCmdRemoveMarkers, QStringLiteral("Remove Marker(s)\tDel"), selected >= 1 && !owned}};
    int chosen = 0;
    if (mSeams.trackMenu) {
        chosen = mSeams.trackMenu(entries);
    } else {
        QMenu menu(this);
        for (const auto& entry : entries) {
            QAction* action = menu.addAction(entry.text);
            action->setData(entry.command);
            action->setEnabled(entry.enabled);
        }
        if (QAction* action = menu.exec(QCursor::pos())) chosen = action->data().toInt();
    }
    if (chosen == kCmdRemoveMarkers) RemoveSelectedMarkers();
    if (chosen == kCmdMergeUp) MergeMarkers(true);
    if (chosen == kCmdMergeDown) MergeMarkers(false);
}

void CMFCTimelineToolsDialog::MergeMarkers(bool up) {
    if (mSelectedMarkers.size() < 2) return;
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    auto* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    const std::vector<MoCapCore::UID> markers = mSelectedMarkers;
    if (up) {
        MoCapCore::INode* target = scene->FindNode(markers.front());
        for (std::size_t i = 1; i < markers.size(); ++i) mCore.QueueLabelOperation(markers[i], nullptr, target);
    } else {
        MoCapCore::INode* target = scene->FindNode(markers.back());
        for (std::size_t i = markers.size() - 1; i-- > 0;) mCore.QueueLabelOperation(markers[i], nullptr, target);
    }
    undo->EndGroup("Merge Marker(s)");
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::RemoveSelectedMarkers() {
    MoCapCore::Scene* scene = CurrentScene(mCore);
    if (!scene) return;
    const std::vector<MoCapCore::UID> markers = mSelectedMarkers;
    scene->BeginUpdate();
    auto* undo = MoCapCore::UndoStack::Instance();
    undo->BeginGroup();
    bool removed = false;
    for (const MoCapCore::UID& id : markers) {
        MoCapCore::UID owner;
        if (mCore.FindMarkerOwner(id, owner)) continue;
        removed = scene->RemoveNode(id) || removed;
    }
    if (removed) {
        TimeManager* time = mCore.TimeManager();
        const int frame = time->CurrentFrame();
        time->SetCurrentFrame(frame + 1, true);
        time->SetCurrentFrame(frame, true);
    }
    undo->EndGroup("Delete Marker(s)");
    scene->EndUpdate();
    UpdateCommandStates();
}

void CMFCTimelineToolsDialog::DeleteSelectedKeys() {
    std::unique_ptr<MoCapCore::IOperation> operation = mCore.OperationManager()->CreateOperation("DeleteKeys");
    if (!operation) return;
    if (auto* deleteKeys = dynamic_cast<MoCapCore::DeleteKeysOp*>(operation.get()))
        deleteKeys->UseHighlightedRanges = true;
    mCore.OperationManager()->QueueOperation(std::move(operation));
}

void CMFCTimelineToolsDialog::ToggleDrawKeys() {
    QAction* draw = mToolbar->CommandAction(kCmdDrawKeys);
    QAction* move = mToolbar->CommandAction(kCmdMoveKeys);
    if (!draw->isChecked() && move->isChecked()) {
        move->setChecked(false);
        mMoveKeys = false;
    }
    draw->setChecked(!draw->isChecked());
    mDrawKeys = draw->isChecked();
    for (CGLWnd* wnd : Graphs()) wnd->Graph().editMode = mDrawKeys ? 1 : 0;
}

void CMFCTimelineToolsDialog::ToggleMoveKeys() {
    QAction* draw = mToolbar->CommandAction(kCmdDrawKeys);
    QAction* move = mToolbar->CommandAction(kCmdMoveKeys);
    if (!move->isChecked() && draw->isChecked()) {
        draw->setChecked(false);
        mDrawKeys = false;
    }
    move->setChecked(!move->isChecked());
    mMoveKeys = move->isChecked();
    for (CGLWnd* wnd : Graphs()) wnd->Graph().editMode = mMoveKeys ? 2 : 0;
}

// ---- transport and recording ----

double CMFCTimelineToolsDialog::SpeedForIndex(int index) {
    static constexpr double kSpeeds[] = {0.1, 0.25, 0.5, 1, 2, 4, 10};
    return index >= 0 && index < 7 ? kSpeeds[index] : 1.0;
}

void CMFCTimelineToolsDialog::OnLive() {
    auto* events = mCore.StatusEventManager();
    if (events) events->SetSuppressNotifications(true);
    mCore.TimeManager()->GoLive();
    if (events) events->SetSuppressNotifications(false);
}

void CMFCTimelineToolsDialog::OnEdit() {
    auto* events = mCore.StatusEventManager();
    if (events) events->SetSuppressNotifications(true);
    mCore.TimeManager()->Pause(false);
    if (events) events->SetSuppressNotifications(false);
}

void CMFCTimelineToolsDialog::OnNext() {
    if (MoCapCore::Take* take = NextEmptyTake()) mCore.TakeManager()->SetCurrentTakeByID(take->ID());
}

MoCapCore::Take* CMFCTimelineToolsDialog::NextEmptyTake() const {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    MoCapCore::Session* session = manager->CurrentSession();
    MoCapCore::Take* current = manager->CurrentTake();
    if (!session || session->TakeCount() == 0) return nullptr;
    const std::vector<MoCapCore::Take*>& takes = session->Takes();
    auto it = std::find(takes.begin(), takes.end(), current);
    if (it == takes.end()) return nullptr;
    for (auto next = it + 1; next != takes.end(); ++next) {
        if ((*next)->IsEmpty()) return *next;
    }
    for (auto next = takes.begin(); next != it; ++next) {
        if ((*next)->IsEmpty()) return *next;
    }
    return nullptr;
}

void CMFCTimelineToolsDialog::OnTakeAgain() {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    MoCapCore::Take* current = manager->CurrentTake();
    MoCapCore::Take* base = nullptr;
    if (TakeHoldsData(current)) {
        base = current;
    } else {
        if (mLastRecordedTakeName.empty()) return;
        base = manager->FindTakeByName(mLastRecordedTakeName);
        if (!base) return;
    }
    const std::string name = manager->UniqueTakeName(base->Name());
    if (MoCapCore::Take* take = manager->CreateTakeAfter(name, base->ID(), false))
        manager->SetCurrentTakeByID(take->ID());
}

std::string CMFCTimelineToolsDialog::ResolveRecordTakeName(bool& newTakeNeeded) {
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    std::string name = mTakeName->text().toLocal8Bit().toStdString();
    if (name.empty()) name = MoCapCore::Session::NewTakeName();
    MoCapCore::Take* current = manager->CurrentTake();
    if (current && name != current->Name()) {
        MoCapCore::Take* named = manager->FindTakeByName(name);
        if (named && named->IsEmpty()) {
            manager->SetCurrentTakeByID(named->ID());
            current = manager->CurrentTake();
        }
    }
    MoCapCore::Session* session = manager->CurrentSession();
    const bool typedEmpty = mTakeName->text().isEmpty();
    if (!session || session->TakeCount() == 0 || !current) {
        newTakeNeeded = true;
    } else if (current->IsEmpty()) {
        newTakeNeeded = name != current->Name();
    } else if (!typedEmpty && name != current->Name()) {
        newTakeNeeded = true;
    } else {
        newTakeNeeded = true;
        name = MoCapCore::Session::NewTakeName();
    }
    return name;
}

int CMFCTimelineToolsDialog::CountRealCameras() const {
    if (mSeams.realCameraCount) return mSeams.realCameraCount();
    int count = 0;
    mCore.LockDeviceList();
    for (int i = 0; i < mCore.CameraCount(); ++i) {
        TrackerCamera* camera = mCore.CameraAt(i);
        if (camera && camera->Device() && !camera->Device()->IsVirtual()) ++count;
    }
    mCore.UnlockDeviceList();
    return count;
}

namespace {

bool ReadTelemetry(cAppCore& core, const CTimelineSeams& seams, SyncGroupTelemetry& out) {
    if (seams.telemetry) return seams.telemetry(out);
    SyncGroup* group = core.CameraGroupAt(0);
    if (!group) return false;
    out = group->LastTelemetry();
    return out.hasTelemetry != 0;
}

}  // namespace

bool CMFCTimelineToolsDialog::TimecodeSourceReady() const {
    SyncGroupTelemetry telemetry;
    if (!ReadTelemetry(mCore, mSeams, telemetry)) return false;
    return telemetry.timecode.valid != 0 && telemetry.syncInputPeriod == 0;
}

void CMFCTimelineToolsDialog::AdvanceTimecode(CameraLibrary::Timecode& tc, int rate) {
    const int frames = tc.frames + 1;
    if (frames != rate) {
        tc.frames = static_cast<std::uint8_t>(frames);
        return;
    }
    tc.frames = 0;
    if (++tc.seconds == 60) {
        tc.seconds = 0;
        if (++tc.minutes == 60) {
            tc.minutes = 0;
            if (++tc.hours == 24) tc.hours = 0;
        }
    }
    // Drop frame: frames 0 and 1 of every minute but each tenth are skipped.
    if (tc.timecodeFlag != 0 && tc.seconds == 0 && tc.minutes % 10 != 0) tc.frames = 2;
}

void CMFCTimelineToolsDialog::OnRecord() {
    mRecordTimer->stop();
    mTimecodeWait = false;
    TimeManager* time = mCore.TimeManager();
    if (time->GetMode() == TimeManager::kModeRecording) {
        StopRecording();
        return;
    }
    SyncGroupTelemetry telemetry;
    mRecordTimecode = ReadTelemetry(mCore, mSeams, telemetry) ? telemetry.timecode : CameraLibrary::Timecode{};
    mPressTimecode = mRecordTimecode;
    if (mCountdownSeconds > 0) {
        mCountdownSeconds = 0;
        return;
    }
    const int delay = mDelay->value();
    if (delay > 0) {
        mCountdownSeconds = delay;
        mCountdownStart = Now();
        if (mSeams.runTimers) mRecordTimer->start();
        return;
    }
    if (TimecodeSourceReady()) {
        // Two timecode samples are awaited on the 10 ms timer, up to a deadline.
        mTimecodeWait = true;
        mTimecodeSamples = 0;
        mTimecodeDeadline = Now() + kTimecodeWaitSeconds;
        if (mSeams.runTimers) mRecordTimer->start();
        PollTimecode();
        return;
    }
    StartRecordingNow();
}

void CMFCTimelineToolsDialog::PollTimecode() {
    SyncGroupTelemetry telemetry;
    if (ReadTelemetry(mCore, mSeams, telemetry) && telemetry.timecode.valid != 0 &&
        (telemetry.timecode.subframe == 0 || telemetry.timecode.frames != mRecordTimecode.frames)) {
        mRecordTimecode = telemetry.timecode;
        ++mTimecodeSamples;
    }
    if (mTimecodeSamples >= 2) {
        SyncGroupTelemetry last;
        ReadTelemetry(mCore, mSeams, last);
        const std::uint32_t d = static_cast<std::uint32_t>(last.inputValues[0]) & 0x3FFFFFFFu;
        const int rate = static_cast<int>((d == 0 ? 0.0 : 1e8 / d) + 0.5);
        AdvanceTimecode(mRecordTimecode, rate);
    } else if (Now() < mTimecodeDeadline) {
        return;
    } else {
        // The source stopped: record with the timecode read at the press.
        mRecordTimecode = mPressTimecode;
    }
    mTimecodeWait = false;
    mRecordTimer->stop();
    StartRecordingNow();
}

void CMFCTimelineToolsDialog::OnRecordTimer() {
    if (mTimecodeWait) {
        PollTimecode();
        return;
    }
    if (mEditMode) {
        mRecordTimer->stop();
        mCountdownSeconds = 0;
        return;
    }
    if (mCountdownSeconds <= 0) {
        mRecordTimer->stop();
        return;
    }
    if (Now() - mCountdownStart >= 1.0) {
        mCountdownStart = Now();
        --mCountdownSeconds;
        if (mHost) mHost->SpeakCountdown(mCountdownSeconds);
        if (mCountdownSeconds <= 0) {
            mRecordTimer->stop();
            StartRecordingNow();
        }
    }
}

void CMFCTimelineToolsDialog::StartRecordingNow() {
    bool newTake = false;
    const std::string name = ResolveRecordTakeName(newTake);
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    if (newTake) manager->CreateTake(name, true);
    mCore.BroadcastCaptureStart(mRecordTimecode);
    mCore.TimeManager()->StartRecording();
    MoCapCore::Take* take = manager->CurrentTake();
    if (take) {
        mTakeName->setText(QString::fromLocal8Bit(take->Name().c_str()));
        take->NotifyDataChanged();
    }
}

void CMFCTimelineToolsDialog::StopRecording() {
    mCore.TimeManager()->GoLive();
    mCore.BroadcastCaptureStop();
    MoCapCore::TakeManager* manager = mCore.TakeManager();
    if (mHost && mHost->ProjectFilePath().empty()) {
        mHost->ConfirmProjectSaved();
        const std::string path = mHost->ProjectFilePath();
        if (!path.empty() && manager->CurrentSession()) {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            manager->CurrentSession()->SetRootFolder(MoCapCore::FilePath(folder.string() + "/"), false);
        }
    }
    MoCapCore::Take* take = manager->CurrentTake();
    if (!take) return;
    if (cCalibrationData* calibration = take->Calibration()) mCore.WriteCalibrationData(*calibration);
    bool saved = false;
    try {
        saved = take->Save();
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved) {
        mLastRecordedTakeName = take->Name();
    } else if (mHost) {
        const QString text = QStringLiteral(
                                 "An error occurred while saving this take. Please check that the file name and path "
                                 "are valid (%1).")
                                 .arg(QString::fromLocal8Bit(take->FilePath().FullPath().c_str()));
        mHost->TaskMessageBox(text, QStringLiteral("Save Take"), 0);
    }
    take->NotifyDataChanged();
    if (MoCapCore::Take* next = NextEmptyTake()) {
        manager->SetCurrentTakeByID(next->ID());
    } else {
        mTakeName->clear();
    }
}
