/*
 * Lays out the gap tools and turns each button press into one queued operation. The controls write
 * their values into mMaxGapLength and mInterpolationKind, and Fill and FindGap copy these into a
 * new operation when a button is pressed. Filling everything is the fill of selected tracks, run
 * while each marker of the scene is temporarily selected.
 */
#include "ui/dialogs/CFillGapDlg.h"

#include "mocapcore/FillGapsOp.h"
#include "mocapcore/FindGapOp.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "ui/dialogs/EditOperations.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using EditOperations::CurrentScene;

// Swaps the scene's selection for one of all its markers, calls step, then puts the former
// selection back. The step has to finish its work before it returns, since work left for later
// would see the restored selection.
void RunWithEveryMarkerSelected(cAppCore& core, const std::function<void()>& step) {
    MoCapCore::Scene* scene = CurrentScene(core);
    if (!scene) return;
    // Held as a copy, because the next line empties the scene's own selection. It holds nodes of
    // any kind, not just markers.
    const MoCapCore::NodeList remembered = scene->SelectedNodes();
    scene->ClearSelection();
    MoCapCore::MarkerList markers;
    scene->GetMarkers(markers);
    for (MoCapCore::RealMarker* marker : markers) marker->SetSelected(true);
    step();
    // Clears the markers selected above, which would otherwise stay selected along with the
    // remembered nodes.
    scene->ClearSelection();
    for (MoCapCore::INode* node : remembered)
        if (scene->ContainsNode(node)) node->SetSelected(true);
}

CFillGapDlg::CFillGapDlg(cAppCore& core, QWidget* parent)
    : CToolPage(184, 118, parent), mCore(core) {
    auto* previous =
        Place(kFindPrevious, new QPushButton(QStringLiteral("Find &Previous"), this), 7, 7, 83, 16);
    auto* next =
        Place(kFindNext, new QPushButton(QStringLiteral("Find &Next"), this), 94, 7, 83, 16);
    auto* line = Place(kSeparator, new QFrame(this), 7, 28, 170, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* selected = Place(kFillSelected, new QPushButton(QStringLiteral("&Fill Selected"), this),
                           7, 33, 55, 16);
    auto* all = Place(kFillAll, new QPushButton(QStringLiteral("Fill &All"), this), 64, 33, 55, 16);
    auto* everything =
        Place(kFillEverything, new QPushButton(QStringLiteral("Fill &Everything"), this), 121, 33,
              56, 16);
    Place(kSettingsGroup, new QGroupBox(QStringLiteral("Settings"), this), 7, 54, 170, 57);
    // Labels get id 0 because nothing looks them up or anchors them later.
    Place(0, new QLabel(QStringLiteral("Max. Gap Size"), this), 14, 70, 60, 10);
    mMaxGap = Place(kMaxGapEdit, new QSpinBox(this), 80, 67, 97, 14);
    // Set before the value: a spin box starts with a range of 0 to 99 and would clamp a larger
    // length.
    mMaxGap->setRange(1, 1000);
    Place(0, new QLabel(QStringLiteral("Interpolation"), this), 14, 91, 60, 10);
    mKinds = Place(kInterpolation, new QComboBox(this), 80, 88, 97, 14);
    mKinds->addItems(
        {QStringLiteral("Constant"), QStringLiteral("Linear"), QStringLiteral("Cubic")});

    for (int id : {kFindPrevious, kFillSelected}) Anchor(id, 0, 0, 2, 1);
    for (int id : {kFindNext, kFillAll}) Anchor(id, 2, 0, 2, 1);
    Anchor(kFillEverything, 2, 0, 0, 1);
    for (int id : {kSeparator, kSettingsGroup, kMaxGapEdit, kInterpolation}) Anchor(id, 0, 0, 0, 1);

    mMaxGap->setToolTip(QStringLiteral("Max length (frames) of gap to find/fill"));
    mKinds->setToolTip(QStringLiteral("Interpolation method of gap filling"));
    selected->setToolTip(QStringLiteral("Fill gaps in selected tracks (selected frame range)"));
    all->setToolTip(QStringLiteral("Fill gaps in selected tracks (entire frame range)"));
    next->setToolTip(QStringLiteral("Go to next gap in currently visible tracks"));
    previous->setToolTip(QStringLiteral("Go to previous gap in currently visible tracks"));
    everything->setToolTip(QStringLiteral("Fill all gaps in all tracks"));

    // The members supply the starting values, and the connections come afterwards, so this setup
    // does not pass through the handlers.
    mMaxGap->setValue(mMaxGapLength);
    mKinds->setCurrentIndex(mInterpolationKind);
    // Every change is stored at once, so the buttons use what is shown.
    connect(mMaxGap, &QSpinBox::valueChanged, this, [this](int value) { mMaxGapLength = value; });
    // A combo box reports -1 when it has no current item; the last valid kind is then kept.
    connect(mKinds, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) mInterpolationKind = index;
    });
    connect(selected, &QPushButton::clicked, this, [this] { OnFillSelected(); });
    connect(all, &QPushButton::clicked, this, [this] { OnFillAll(); });
    connect(everything, &QPushButton::clicked, this, [this] { OnFillEverything(); });
    connect(next, &QPushButton::clicked, this, [this] { OnFindNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { OnFindPrevious(); });
    FinishInitialisation();
}

CFillGapDlg::~CFillGapDlg() = default;

// Queues a fill with the current settings, over the highlighted ranges or the whole take. Does
// nothing when the operation cannot be created. All fields must be set before Queue, which takes
// over the operation.
void CFillGapDlg::Fill(bool highlightedRangesOnly) {
    auto operation = EditOperations::Create<MoCapCore::FillGapsOp>(mCore, "FillGaps");
    if (!operation) return;
    operation->UseHighlightedRanges = highlightedRangesOnly;
    operation->InterpolationKind = mInterpolationKind;
    operation->MaxGapLength = mMaxGapLength;
    EditOperations::Queue(mCore, std::move(operation));
}

void CFillGapDlg::OnFillSelected() {
    Fill(true);
}
void CFillGapDlg::OnFillAll() {
    Fill(false);
}
void CFillGapDlg::OnFillEverything() {
    // Goes through OnFillAll, so highlighted ranges do not limit the fill, while the gap length
    // and interpolation on the page still apply.
    RunWithEveryMarkerSelected(mCore, [this] { OnFillAll(); });
}

// Queues a search in the given direction, using the same maximum gap length as the fills. Does
// nothing when the operation cannot be created.
void CFillGapDlg::FindGap(bool backward) {
    auto operation = EditOperations::Create<MoCapCore::FindGapOp>(mCore, "FindGap");
    if (!operation) return;
    MoCapCore::Scene* scene = CurrentScene(mCore);
    // One selected node of any kind is enough to limit the search to the selection. With nothing
    // selected, or no current scene, the search is not limited.
    operation->SelectedOnly = scene && !scene->SelectedNodes().empty();
    operation->Backward = backward ? 1 : 0;
    operation->MaxGapLength = mMaxGapLength;
    EditOperations::Queue(mCore, std::move(operation));
}

void CFillGapDlg::OnFindNext() {
    FindGap(false);
}
void CFillGapDlg::OnFindPrevious() {
    FindGap(true);
}
