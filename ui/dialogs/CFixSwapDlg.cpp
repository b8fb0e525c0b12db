/*
 * Keeps the swap page in step with the core and starts its search and swap operations.
 * Notifications from the scene, the time manager and the take manager go through OnGuiThread to
 * the methods that refresh the name boxes and the button caption. These methods read the core's
 * state afresh instead of using the notification's argument, so they still show the current state
 * when they run late. A search or a swap is queued first, and the selection range is then centred
 * on the current frame.
 */
#include "ui/dialogs/CFixSwapDlg.h"

#include "mocapcore/FindSwapOp.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/SwapKeysOp.h"
#include "mocapcore/TimeManager.h"
#include "ui/dialogs/EditOperations.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <algorithm>

CFixSwapDlg::CFixSwapDlg(cAppCore& core, QWidget* parent)
    : CToolPage(180, 104, parent), mCore(core) {
    auto* previous =
        Place(kFindPrevious, new QPushButton(QStringLiteral("Find &Previous"), this), 7, 7, 81, 16);
    auto* next =
        Place(kFindNext, new QPushButton(QStringLiteral("Find Next"), this), 92, 7, 81, 16);
    Place(kMarkersGroup, new QGroupBox(QStringLiteral("Markers to Swap"), this), 7, 28, 166, 48);
    Place(0, new QLabel(QStringLiteral("Marker 1"), this), 14, 43, 36, 10);
    mNames[0] = Place(kMarker1, new QLineEdit(this), 52, 41, 114, 13);
    Place(0, new QLabel(QStringLiteral("Marker 2"), this), 14, 59, 36, 10);
    mNames[1] = Place(kMarker2, new QLineEdit(this), 52, 57, 114, 13);
    mApply =
        Place(kApplySwap, new QPushButton(QStringLiteral("Apply &Swap"), this), 7, 81, 166, 16);
    // The boxes only display the scene's selection; markers are chosen in the scene, not typed
    // here.
    for (QLineEdit* name : mNames) {
        name->setReadOnly(true);
        name->setToolTip(QStringLiteral("Marker to swap"));
    }

    Anchor(kFindPrevious, 0, 0, 2, 1);
    Anchor(kFindNext, 2, 0, 0, 1);
    for (int id : {kMarkersGroup, kMarker1, kMarker2, kApplySwap}) Anchor(id, 0, 0, 0, 1);

    mApply->setToolTip(QStringLiteral("Apply marker data swap"));
    next->setToolTip(QStringLiteral("Find next swap"));
    previous->setToolTip(QStringLiteral("Find previous swap"));
    connect(previous, &QPushButton::clicked, this, [this] { OnFindPrevious(); });
    connect(next, &QPushButton::clicked, this, [this] { OnFindNext(); });
    connect(mApply, &QPushButton::clicked, this, [this] { OnApplySwap(); });

    if (MoCapCore::TimeManager* time = mCore.TimeManager()) time->AddObserverLocked(this);
    if (MoCapCore::TakeManager* takes = mCore.TakeManager()) takes->AddObserver(this);
    // The current take's scene is watched from the start, so the names follow
    // the selection before any take change.
    ObserveCurrentScene();
    FinishInitialisation();
    // Observers report changes only, so the state that already exists is read once here.
    UpdateMarkerNames();
    UpdateApplyCaption();
}

CFixSwapDlg::~CFixSwapDlg() {
    // The time manager's thread may be notifying: leave under its lock.
    if (MoCapCore::TimeManager* time = mCore.TimeManager()) time->RemoveObserverLocked(this);
    // Detached here, while the page's members still exist; the base classes are destroyed after
    // them, and a notification in between would reach a half-destroyed page.
    Observer<MoCapCore::TakeManager, MoCapCore::ITakeManagerObserver>::DetachAll();
    Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
}

// Moves the scene subscription to the current take's scene. Detaching first keeps the page on one
// scene at a time and avoids a double subscription when the scene is unchanged. Without a current
// scene the page watches none.
void CFixSwapDlg::ObserveCurrentScene() {
    Observer<MoCapCore::Scene, MoCapCore::ISceneObserver>::DetachAll();
    if (MoCapCore::Scene* scene = EditOperations::CurrentScene(mCore)) scene->AddObserver(this);
}

// Shows names for one or two selected markers and a hint in each box that has none. Without a
// scene the list stays empty and is treated as no selection.
void CFixSwapDlg::UpdateMarkerNames() {
    MoCapCore::MarkerList markers;
    if (MoCapCore::Scene* scene = EditOperations::CurrentScene(mCore))
        scene->GetSelectedMarkers(markers);
    // Valid only for an index below markers.size(), which the cases below ensure.
    const auto name = [&](std::size_t i) { return QString::fromStdString(markers[i]->Name()); };
    QString texts[2];
    bool enabled[2] = {false, false};
    switch (markers.size()) {
        case 0:
            texts[0] = texts[1] = QStringLiteral("(select markers)");
            break;
        case 1:
            texts[0] = name(0);
            enabled[0] = true;
            texts[1] = QStringLiteral("(select 2nd marker)");
            break;
        case 2:
            texts[0] = name(0);
            texts[1] = name(1);
            enabled[0] = enabled[1] = true;
            break;
        default:
            texts[0] = texts[1] = QStringLiteral("(too many selected)");
            break;
    }
    for (int i = 0; i < 2; ++i) {
        mNames[i]->setText(texts[i]);
        mNames[i]->setEnabled(enabled[i]);
    }
    // A swap needs exactly two markers, so with one or three the button is disabled.
    mApply->setEnabled(markers.size() == 2);
}

// Uses the same test as OnApplySwap, so the caption names the frames the swap will change; alter
// both together.
void CFixSwapDlg::UpdateApplyCaption() {
    MoCapCore::TimeManager* time = mCore.TimeManager();
    const bool highlighted = time && !time->SelectedRanges().empty();
    mApply->setText(highlighted ? QStringLiteral("Apply swap only on selected frames")
                                : QStringLiteral("Apply swap from current frame forward"));
}

// Selects the frames around the current one, cut to the time manager's bounds. With bounds 0 to
// 300, frame 100 gives 80 to 120, and frame 5 gives -15 to 25, cut to 0 to 25.
void CFixSwapDlg::CentreSelectionRange() {
    MoCapCore::TimeManager* time = mCore.TimeManager();
    if (!time) return;
    const int current = time->CurrentFrame();
    MoCapCore::FrameRange range(current - kSwapWindow, current + kSwapWindow);
    range.Intersect(time->FrameBounds());
    // A window wholly outside the bounds leaves the former selection range in place.
    if (!range.IsEmpty()) time->SetSelectionRange(range);
}

void CFixSwapDlg::FindSwap(bool backward) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (auto operation = EditOperations::Create<MoCapCore::FindSwapOp>(mCore, "FindSwap")) {
        operation->Backward = backward ? 1 : 0;
        EditOperations::Queue(mCore, std::move(operation));
        // Comes after Queue so that the window is placed around the frame that is current once the
        // search has run.
        CentreSelectionRange();
    }
    // Outside the if, because override cursors stack: each one set needs its own restore, even
    // when no operation was created.
    QApplication::restoreOverrideCursor();
}

void CFixSwapDlg::OnFindNext() {
    FindSwap(false);
}
void CFixSwapDlg::OnFindPrevious() {
    FindSwap(true);
}

void CFixSwapDlg::OnApplySwap() {
    auto operation = EditOperations::Create<MoCapCore::SwapKeysOp>(mCore, "SwapKeys");
    if (!operation) return;
    MoCapCore::TimeManager* time = mCore.TimeManager();
    // Highlighted ranges take precedence; without them, or without a time manager, the swap starts
    // at the current frame.
    const bool highlighted = time && !time->SelectedRanges().empty();
    operation->RangeMode = highlighted ? MoCapCore::SwapKeysOp::kHighlightedRanges
                                       : MoCapCore::SwapKeysOp::kFromCurrentFrame;
    EditOperations::Queue(mCore, std::move(operation));
    CentreSelectionRange();
}

// Widgets may be touched only on the thread that owns them, so a call from another thread is
// posted to the event loop and this method returns before the work is done. Passing this as the
// context object makes Qt drop a pending call if the page is destroyed first.
void CFixSwapDlg::OnGuiThread(void (CFixSwapDlg::*work)()) {
    if (QThread::currentThread() == thread()) {
        (this->*work)();
    } else {
        QMetaObject::invokeMethod(
            this, [this, work] { (this->*work)(); }, Qt::QueuedConnection);
    }
}

void CFixSwapDlg::OnSelectionChanged(MoCapCore::Scene*) {
    OnGuiThread(&CFixSwapDlg::UpdateMarkerNames);
}

void CFixSwapDlg::OnFrameBoundsChanged(MoCapCore::TimeManager*) {
    OnGuiThread(&CFixSwapDlg::UpdateApplyCaptionWhenVisible);
}

void CFixSwapDlg::OnSelectedRangesChanged(MoCapCore::TimeManager*) {
    OnGuiThread(&CFixSwapDlg::UpdateApplyCaptionWhenVisible);
}

void CFixSwapDlg::OnCurrentTakeChanged(MoCapCore::TakeManager*) {
    OnGuiThread(&CFixSwapDlg::CurrentTakeChanged);
}

// A hidden page skips the update; showEvent catches up when the page appears again.
void CFixSwapDlg::UpdateApplyCaptionWhenVisible() {
    if (isVisible()) UpdateApplyCaption();
}

// A new take brings another scene with its own selection, so both the subscription and the names
// have to be renewed.
void CFixSwapDlg::CurrentTakeChanged() {
    ObserveCurrentScene();
    UpdateMarkerNames();
}

void CFixSwapDlg::showEvent(QShowEvent* event) {
    CToolPage::showEvent(event);
    UpdateApplyCaption();
}
