/*
 * Runs the page where the user picks a marker-set template, tries a live skeleton on the current
 * markers and creates the final one. The chooser's item data holds the template code; picking an
 * entry rebuilds the marker table, which gives the needed count. Three timers feed the page
 * through OnTimer: one refills the chooser when the cameras change, one counts markers and one
 * fits the live skeleton. Painting starts the first two, and a tick on a hidden page stops all
 * three. The live skeleton belongs to the page until a fit hands it to the solver, so code that
 * discards it asks LiveSkeletonInSolver first.
 */
#include "ui/dialogs/cSkeletonDialog.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"
#include "render/CRenderable.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/view/CDXViewWnd.h"
#include "ui/widgets/CZelTaskDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <array>

namespace {

// The product name that heads the first group of the chooser.
QString ProductName() { return QString::fromLatin1(CMainFrame::kProductName); }

}  // namespace

// Builds the controls, fills the chooser and wires the signals, but starts no timer: the first
// paint does that. The marker table stays empty until the user picks an entry.
cSkeletonDialog::cSkeletonDialog(cAppCore& core, IAsker& asker, QWidget* parent, bool withPreview)
    : CToolPage(168, 383, parent), mCore(core), mAsker(asker) {
    setObjectName(QStringLiteral("skeletonDialog"));
    mChooser = Place(kChooser, new QComboBox(this), 7, 7, 137, 14);
    mIconButton = Place(kIconButton, new QToolButton(this), 148, 7, 13, 13);
    mPlaceholder = Place(kPlaceholder, new QWidget(this), 7, 25, 154, 240);
    mPlaceholder->hide();
    Place(kNameLabel, new QLabel(QStringLiteral("Name:"), this), 7, 271, 40, 8);
    mName = Place(kName, new QLineEdit(this), 7, 281, 154, 14);
    Place(kCommentLabel, new QLabel(QStringLiteral("Comment:"), this), 7, 299, 40, 8);
    mComment = Place(kComment, new QPlainTextEdit(this), 7, 309, 154, 36);
    Place(kPreviewLabel, new QLabel(QStringLiteral("Skeleton Preview:"), this), 7, 352, 74, 8);
    mOn = Place(kPreviewOn, new QRadioButton(QStringLiteral("On"), this), 83, 351, 28, 10);
    mOff = Place(kPreviewOff, new QRadioButton(QStringLiteral("Off"), this), 113, 351, 28, 10);
    mCreate = Place(kCreate, new QPushButton(QStringLiteral("Create"), this), 7, 364, 154, 14);
    mComment->setTabChangesFocus(true);

    AnchorFractions(kChooser, 0, 0, 1, 0);
    AnchorFractions(kIconButton, 1, 0, 1, 0);
    AnchorFractions(kPlaceholder, 0, 0, 1, 1);
    for (int id : {kNameLabel, kName, kCommentLabel, kComment, kCreate}) AnchorFractions(id, 0, 1, 1, 1);
    for (int id : {kPreviewLabel, kPreviewOn, kPreviewOff}) AnchorFractions(id, 0, 1, 0, 1);

    // Initialisation.
    FillMarkerSetList(false);
    mOff->setChecked(true);
    mIconButton->hide();
    mIconButton->setEnabled(false);
    mIconButton->setIconSize(QSize(16, 16));
    if (withPreview) {
        mPreview = new CDXViewWnd(core, {}, this);
        mPreview->setObjectName(QStringLiteral("id%1").arg(kPreviewWindow));
        // Set before the window is shown, so that its view is not made here but bound later by the
        // set-up that paintEvent queues.
        mPreview->DeferViewCreation = true;
        mPreview->ContextMenuEnabled = false;
        mPreview->DeleteKeyEnabled = false;
        Place(kPreviewWindow, mPreview, 7, 25, 154, 240);
        mPreview->show();
        AnchorFractions(kPreviewWindow, 0, 0, 1, 1);
    }

    for (auto [timer, id, interval] : {std::tuple{&mCameraCheck, int(kCameraCheckTimer), 500},
                                       std::tuple{&mMarkerCount, int(kMarkerCountTimer), 200},
                                       std::tuple{&mLivePreview, int(kLivePreviewTimer), 1000}}) {
        timer->setInterval(interval);
        // A plain copy, because a C++17 lambda cannot capture a structured binding.
        const int timerId = id;
        connect(timer, &QTimer::timeout, this, [this, timerId] { OnTimer(timerId); });
    }
    // The activated signal comes from user choices only, so setCurrentIndex in a refill does not
    // run the handler. The radio buttons' clicked signal likewise stays silent on setChecked.
    connect(mChooser, qOverload<int>(&QComboBox::activated), this, [this] { OnMarkerSetSelChange(); });
    connect(mOn, &QRadioButton::clicked, this, [this] { OnSkeletonPreviewToggle(); });
    connect(mOff, &QRadioButton::clicked, this, [this] { OnSkeletonPreviewToggle(); });
    connect(mCreate, &QPushButton::clicked, this, [this] { OnCreateSkeleton(); });
    FinishInitialisation();
}

cSkeletonDialog::~cSkeletonDialog() {
    DestroyPreview();
    // A live skeleton in the solver is the solver's.
    if (mLiveSkeleton && !LiveSkeletonInSolver()) delete mLiveSkeleton;
}

// ---- chooser ----

void cSkeletonDialog::SetCustomMarkerSets(const QString& text) { mAlternates = SkeletonChooser::ParseCustomMarkerSets(text); }

// Replaces all entries and goes back to the first one, so a refill drops the user's choice.
// SelectedCode follows the new index at once, while mTemplate still describes the earlier
// template.
void cSkeletonDialog::FillMarkerSetList(bool fingers) {
    // Filled without signals: the preview keeps its table until the user
    // selects again.
    const QSignalBlocker blocker(mChooser);
    mChooser->clear();
    for (const SkeletonChooser::Entry& entry : SkeletonChooser::MarkerSetEntries(ProductName(), fingers, mAlternates))
        mChooser->addItem(entry.text, entry.code);
    mChooser->setCurrentIndex(0);
}

// An empty chooser has index -1 and gives 0, the same code as a heading; callers treat 0 as
// nothing chosen.
int cSkeletonDialog::SelectedCode() const {
    const int index = mChooser->currentIndex();
    return index < 0 ? 0 : mChooser->itemData(index).toInt();
}

void cSkeletonDialog::OnMarkerSetSelChange() {
    // Cleared before the redraw, so that the circles of an earlier failure do not appear on the
    // new template.
    mFailureCode = 0;
    UpdateMarkerCountTimer();
    RebuildTemplateTable();
    RequestPreviewRedraw();
}

// Brings the count timer in line with the selection and changes nothing if it already agrees. The
// running check matters: QTimer::start restarts the interval of an active timer, so repaints less
// than 200 ms apart would keep pushing the timeout away.
void cSkeletonDialog::UpdateMarkerCountTimer() {
    const bool chosen = SelectedCode() != 0;
    if (chosen && !TimerRunning(kMarkerCountTimer)) StartTimer(kMarkerCountTimer);
    if (!chosen && TimerRunning(kMarkerCountTimer)) StopTimer(kMarkerCountTimer);
}

// Cuts the table to kMaxTemplateMarkers. NeededCount is the size of this table, so the cut limits
// the needed count as well.
void cSkeletonDialog::RebuildTemplateTable() {
    mTemplate = SkeletonTemplates::PosedTemplateMarkers(SelectedCode());
    if (static_cast<int>(mTemplate.size()) > SkeletonTemplates::kMaxTemplateMarkers)
        mTemplate.resize(SkeletonTemplates::kMaxTemplateMarkers);
}

// ---- live preview and creation ----

void cSkeletonDialog::OnSkeletonPreviewToggle() {
    if (mOn->isChecked()) {
        StartTimer(kLivePreviewTimer);
        return;
    }
    // Switching off discards the live skeleton and its fitted markers. OnTimer's hidden case only
    // stops the timer and keeps both.
    StopTimer(kLivePreviewTimer);
    if (mLiveSkeleton) {
        if (LiveSkeletonInSolver())
            mCore.SkeletonSolver()->RemoveSkeleton(mLiveSkeleton, true);
        else
            delete mLiveSkeleton;
        mLiveSkeleton = nullptr;
        mLiveFitMarkers.clear();
    }
}

// Decides who owns the live skeleton: found by pointer among the core's skeletons it is the
// solver's, otherwise the page must delete it. Without a solver the answer is false.
bool cSkeletonDialog::LiveSkeletonInSolver() const {
    if (!mLiveSkeleton || !mCore.SkeletonSolver()) return false;
    for (int i = 0, n = mCore.SkeletonCount(); i < n; ++i)
        if (mCore.SkeletonAt(i) == mLiveSkeleton) return true;
    return false;
}

// Clears the pointer but keeps mLiveFitMarkers, because OnCreateSkeleton removes the live skeleton
// first and then passes those markers to the creation.
void cSkeletonDialog::RemoveLiveSkeleton() {
    if (!mLiveSkeleton) return;
    // A skeleton that never reached the solver (no fit yet) is only the page's.
    if (LiveSkeletonInSolver())
        mCore.RemoveSkeleton(mLiveSkeleton);
    else
        delete mLiveSkeleton;
    mLiveSkeleton = nullptr;
}

// One tick of the live preview: drops a skeleton of another template, makes a hidden one if there
// is none, fits it, and shows it and hands it to the solver once a fit succeeds. With a heading
// selected it returns early, so an existing live skeleton stays as it is.
void cSkeletonDialog::OnLivePreviewTimer() {
    const int code = SelectedCode();
    if (!SkeletonTemplates::IsValidTemplateCode(code)) return;
    if (mLiveSkeleton && mLiveSkeleton->typeCode != code) RemoveLiveSkeleton();
    if (!mLiveSkeleton) {
        auto* skeleton = new SkeletonSolver::CSkeleton(0);
        skeleton->CreateBones(code, kSkeletonHeight);
        // Hidden until the first successful fit, so that an unfitted skeleton does not appear in
        // the views.
        skeleton->visible = false;
        skeleton->pickable = false;
        skeleton->sourceSkeletonId = 0;
        skeleton->segmentColor[3] = 0.2f;
        skeleton->showLabel = false;
        mLiveSkeleton = skeleton;
        mLiveFitMarkers.clear();
    }
    // After a failed fit the skeleton is kept, and the next tick, a second later, tries again with
    // the same object. A new one therefore stays hidden and owned by the page.
    if (!mCore.FitSkeletonToMarkers(mLiveSkeleton, code, mLiveFitMarkers)) return;
    mLiveSkeleton->visible = true;
    if (SkeletonSolver::CSkeletonSolver* solver = mCore.SkeletonSolver()) solver->AddSkeleton(mLiveSkeleton, false);
}

// Creates the final skeleton from the chosen template. The live one goes first and its timer
// stops, so that no later tick makes another beside the result. Failure arrives either as a thrown
// int or as a null result, and both end in the message and a stored code.
void cSkeletonDialog::OnCreateSkeleton() {
    const int code = SelectedCode();
    if (!SkeletonTemplates::IsValidTemplateCode(code)) return;
    if (mLiveSkeleton) {
        RemoveLiveSkeleton();
        // Stopped by hand, since setChecked below does not emit clicked and so does not run
        // OnSkeletonPreviewToggle.
        StopTimer(kLivePreviewTimer);
        mOn->setChecked(false);
        mOff->setChecked(true);
    }
    SkeletonSolver::CSkeleton* skeleton = nullptr;
    int failure = 0;
    try {
        skeleton = mCore.CreateSkeletonFromSelection(code, kSkeletonHeight, &mLiveFitMarkers);
    } catch (int thrown) {
        failure = thrown;
    }
    if (skeleton) {
        mFailureCode = 0;
        mLiveFitMarkers.clear();
        // Names and comments are cut to what the skeleton holds, on a
        // character boundary.
        const auto bounded = [](const QString& text, std::size_t size) {
            QByteArray bytes = text.toLocal8Bit();
            if (bytes.size() >= static_cast<qsizetype>(size)) {
                // Keeps at most size - 1 bytes, which leaves room for the terminating zero: with a
                // size of 32, a text of 32 bytes or more is first cut to 31.
                bytes.truncate(static_cast<qsizetype>(size) - 1);
                // A UTF-8 sequence cut in two loses its start.
                while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80) bytes.chop(1);
                if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0x80) != 0) bytes.chop(1);
            }
            return bytes;
        };
        const QByteArray name = bounded(mName->text(), SkeletonSolver::CSkeleton::kNameSize);
        // An empty field leaves the name the skeleton was created with, whereas the comment is set
        // even when empty.
        if (!name.isEmpty()) skeleton->SetName(name.constData());
        skeleton->SetComment(bounded(mComment->toPlainText(), SkeletonSolver::CSkeleton::kCommentSize).constData());
        return;
    }
    // A null result without an exception leaves 0, which stands for no failure in mFailureCode, so
    // it becomes -1.
    if (failure == 0) failure = -1;
    CZelTaskDialogConfig config;
    config.content = SkeletonTemplates::FailureMessage(failure);
    mAsker.AskTaskDialog(config, this, nullptr);
    mFailureCode = failure;
    RequestPreviewRedraw();
}

// ---- timers ----

QTimer* cSkeletonDialog::TimerOf(int id) {
    // Reuses the const lookup; the cast only takes off the const added here, as this object is not
    // const.
    return const_cast<QTimer*>(static_cast<const cSkeletonDialog*>(this)->TimerOf(id));
}

// An unknown id gives null, which makes StartTimer and StopTimer do nothing and TimerRunning
// answer false.
const QTimer* cSkeletonDialog::TimerOf(int id) const {
    switch (id) {
    case kCameraCheckTimer: return &mCameraCheck;
    case kMarkerCountTimer: return &mMarkerCount;
    case kLivePreviewTimer: return &mLivePreview;
    default: return nullptr;
    }
}

void cSkeletonDialog::StartTimer(int id) {
    if (QTimer* timer = TimerOf(id)) timer->start();
}

void cSkeletonDialog::StopTimer(int id) {
    if (QTimer* timer = TimerOf(id)) timer->stop();
}

bool cSkeletonDialog::TimerRunning(int id) const {
    const QTimer* timer = TimerOf(id);
    return timer && timer->isActive();
}

// Checks visibility before any work, so the first tick after hiding stops every timer. The next
// paint restarts the camera check and, if a template is chosen, the marker count; the live preview
// waits until the user clicks On.
void cSkeletonDialog::OnTimer(int id) {
    if (!isVisible()) {
        // Hidden: the live preview is switched off; a fitted live skeleton
        // stays in the solver.
        mOn->setChecked(false);
        // Checking Off is what unchecks On: Qt does not let the checked button of an
        // auto-exclusive group be unchecked directly.
        mOff->setChecked(true);
        for (int timer : {kCameraCheckTimer, kMarkerCountTimer, kLivePreviewTimer}) StopTimer(timer);
        return;
    }
    switch (id) {
    case kCameraCheckTimer: OnCameraCheckTimer(); break;
    case kMarkerCountTimer: OnMarkerCountTimer(); break;
    case kLivePreviewTimer: OnLivePreviewTimer(); break;
    default: break;
    }
}

// Derives from the image sizes of the connected cameras whether finger templates are offered.
// Cameras without a device are skipped.
void cSkeletonDialog::OnCameraCheckTimer() {
    std::vector<std::array<int, 2>> sizes;
    for (int i = 0, n = mCore.CameraCount(); i < n; ++i)
        if (TrackerCamera* camera = mCore.CameraAt(i))
            if (CameraLibrary::Camera* device = camera->Device()) sizes.push_back({device->Width(), device->Height()});
    const bool fingers = SkeletonChooser::FingerTemplatesAvailable(sizes);
    std::vector<int> listed;
    for (int i = 0, n = mChooser->count(); i < n; ++i) listed.push_back(mChooser->itemData(i).toInt());
    // Refilled only when the listed codes no longer fit, because each refill resets the selection
    // to the first entry.
    if (SkeletonChooser::ChooserNeedsRefill(listed, fingers, mAlternates)) FillMarkerSetList(fingers);
}

// Takes the detected count from the first source that applies: the selected markers, then the live
// skeleton's track markers, then an estimate over all current markers. With 41 needed and 3
// selected the count is 3, however many markers are in view. With nothing needed it is 0.
void cSkeletonDialog::OnMarkerCountTimer() {
    MoCapCore::ActiveMarkerList* list = mCore.ActiveMarkerList();
    const int needed = NeededCount();
    int detected = 0;
    if (needed != 0 && list) {
        MoCapCore::MarkerHandle current = list->CurrentMarkers();
        MoCapCore::MarkerHandle selected = list->SelectedMarkers();
        const int selectedCount = selected ? static_cast<int>(selected->size()) : 0;
        selected.Release();
        if (selectedCount > 0) {
            detected = selectedCount;
        } else if (!mLiveFitMarkers.empty() && mLiveSkeleton && mLiveSkeleton->trackMarkers.GetSize() != 0) {
            detected = mLiveSkeleton->trackMarkers.GetSize();
        } else if (current) {
            // Positions are taken at the current frame, or at frame 0 without a time manager.
            const int frame = mCore.TimeManager() ? mCore.TimeManager()->CurrentFrame() : 0;
            std::vector<std::array<float, 3>> points;
            points.reserve(current->size());
            for (const MoCapCore::RealMarker* marker : *current) {
                const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
                points.push_back({p.x, p.y, p.z});
            }
            detected = SkeletonChooser::CountSubjectMarkers(points, needed);
        }
    }
    mDetectedCount = detected;
    RequestPreviewRedraw();
}

// ---- paint and keys ----

void cSkeletonDialog::OnPaintSetup() {
    // The queued call can find the preview already initialised, for instance when this was called
    // directly before, so it checks again.
    if (mPreview && !mPreviewInitialised) InitPreviewView();
    if (!TimerRunning(kCameraCheckTimer)) StartTimer(kCameraCheckTimer);
    UpdateMarkerCountTimer();
    RequestPreviewRedraw();
}

void cSkeletonDialog::paintEvent(QPaintEvent* event) {
    // The preview binds its view on its own context: right after this paint,
    // not inside it.
    if (mPreview && !mPreviewInitialised && !mPreviewQueued) {
        // Set before queuing, so that further paints arriving before the call runs do not queue it
        // again. The page is the call's context object, so Qt drops the call if the page is
        // destroyed first.
        mPreviewQueued = true;
        QMetaObject::invokeMethod(this, [this] { OnPaintSetup(); }, Qt::QueuedConnection);
    }
    // Also revives the check after OnTimer stopped it on a hidden page. The running test keeps
    // frequent repaints from restarting the 500 ms interval over and over.
    if (!TimerRunning(kCameraCheckTimer)) StartTimer(kCameraCheckTimer);
    UpdateMarkerCountTimer();
    RequestPreviewRedraw();
    CToolPage::paintEvent(event);
}

void cSkeletonDialog::OnCancel() {
    // Acts only if the preview has a home view to return to and holds the keyboard focus;
    // otherwise Escape has no effect.
    if (mPreview && mPreview->HomeViewSet && mPreview->hasFocus()) {
        mPreview->OnKeyDown(Qt::Key_Escape);
        RequestPreviewRedraw();
    }
}

void cSkeletonDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        OnCancel();
        // Accepted even when OnCancel did nothing, so that Qt does not pass the key on to the
        // parent widget.
        event->accept();
        return;
    }
    CToolPage::keyPressEvent(event);
}
