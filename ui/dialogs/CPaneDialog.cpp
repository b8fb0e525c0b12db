/*
 * Lays out the wand calibration page in dialog units and anchors its controls so that they follow
 * the page's size. The constructor places the controls, anchors them by id, connects the buttons
 * and then ends the initialisation, in that order, because anchoring looks up ids that Place has
 * registered. Later calls act on the status text, the options grid and the enabled state of "Apply
 * Result".
 */
#include "ui/dialogs/CPaneDialog.h"

#include "ui/widgets/CZelPropertyGrid.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

CPaneDialog::CPaneDialog(QWidget* parent) : CToolPage(160, 230, parent) {
    // A one-pixel frame in the button-shadow colour around a client area one
    // pixel smaller on every side.
    setContentsMargins(1, 1, 1, 1);
    Place(kWandGroup, new QGroupBox(QStringLiteral("1-Marker Wand Calibration"), this), 5, 3, 150,
          40);
    auto* start = Place(kStartWanding, new QPushButton(QStringLiteral("Start Wanding"), this), 10,
                        13, 66, 14);
    start->setDefault(true);
    auto* reset = Place(kReset, new QPushButton(QStringLiteral("Reset"), this), 84, 13, 66, 14);
    reset->setEnabled(false);
    Place(kProgress, new QProgressBar(this), 10, 30, 140, 8);
    Place(kEngineGroup, new QGroupBox(QStringLiteral("Calibration Engine"), this), 5, 46, 150, 180);
    mGrid = Place(kGrid, new CZelPropertyGrid(this), 10, 56, 140, 60);
    auto* calculate =
        Place(kCalculate, new QPushButton(QStringLiteral("Calculate"), this), 10, 120, 66, 14);
    calculate->setEnabled(false);
    auto* apply =
        Place(kApplyResult, new QPushButton(QStringLiteral("Apply Result"), this), 84, 120, 66, 14);
    apply->setEnabled(false);
    mOutput = Place(kOutput, new QListWidget(this), 10, 138, 140, 84);
    // Fractions are left, top, right, bottom. All 0 keeps a control's size and its place at the
    // top left; 1, 0, 1, 0 moves it along with the right edge.
    AnchorFractions(kStartWanding, 0, 0, 0, 0);
    AnchorFractions(kReset, 1, 0, 1, 0);
    for (int id : {kWandGroup, kProgress, kGrid}) AnchorFractions(id, 0, 0, 1, 0);
    AnchorFractions(kCalculate, 0, 0, 0, 0);
    AnchorFractions(kApplyResult, 1, 0, 1, 0);
    // The group and the output list take up the extra height as well as the width, so the controls
    // above them keep their heights.
    for (int id : {kEngineGroup, kOutput}) AnchorFractions(id, 0, 0, 1, 1);

    // "Calibration Engine Output": a single column without a header.
    mOutput->addItems({QStringLiteral("Single Marker Calibration Engine"),
                       QStringLiteral("(the calibration engine is not part of this build)"),
                       QString(), QStringLiteral("Ready")});
    mOutput->setToolTip(QStringLiteral("Calibration Engine Output"));
    connect(reset, &QPushButton::clicked, this, [this] { OnResetButton(); });
    connect(calculate, &QPushButton::clicked, this, [this] { OnCalculate(); });
    mStatus.clear();
    FinishInitialisation();
    ResetOptionsGrid();
}

CPaneDialog::~CPaneDialog() = default;

// Updates are switched off while the grid is emptied and refilled, so the empty state in between
// is not painted.
void CPaneDialog::ResetOptionsGrid() {
    mGrid->setUpdatesEnabled(false);
    mGrid->RemoveAll();
    mGrid->AddCategory(QStringLiteral("Calibration Options"))->SetExpanded(true);
    mGrid->Refresh();
    mGrid->setUpdatesEnabled(true);
}

void CPaneDialog::Reset() {
    mStatus.clear();
    Control(kApplyResult)->setEnabled(false);
    ResetOptionsGrid();
}

// Lighter than Reset(): the status text and the options grid stay as they are.
void CPaneDialog::OnResetButton() {
    Control(kApplyResult)->setEnabled(false);
}
void CPaneDialog::OnCalculate() {
    mStatus.clear();
}

void CPaneDialog::resizeEvent(QResizeEvent* event) {
    CToolPage::resizeEvent(event);
}

// The base paints first, so the frame lies on top. drawRect with a one-pixel pen covers one pixel
// more than the given width and height, hence the -1: on a page 240 wide the right line falls on
// column 239, the last visible one.
void CPaneDialog::paintEvent(QPaintEvent* event) {
    CToolPage::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
