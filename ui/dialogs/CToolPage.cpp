#include "ui/dialogs/CToolPage.h"

#include <QResizeEvent>

CToolPage::CToolPage(int widthUnits, int heightUnits, QWidget* parent) : QWidget(parent) {
    resize(FromDialogUnits(0, 0, widthUnits, heightUnits).size());
    mAnchors = std::make_unique<CAnchorLayout>(this);
}

CToolPage::~CToolPage() = default;

QRect CToolPage::FromDialogUnits(int x, int y, int width, int height) {
    return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

void CToolPage::Anchor(int id, int left, int top, int right, int bottom) {
    if (QWidget* control = Control(id)) mAnchors->AddControl(control, left, top, right, bottom);
}

void CToolPage::AnchorFractions(int id, double left, double top, double right, double bottom) {
    // A near edge (left, top) at fraction 1 keeps its distance to the far
    // side (mode 1); a far edge (right, bottom) at fraction 0 keeps its
    // distance to the near side (mode 1); fractions between scale (mode 2).
    const auto nearMode = [](double f) { return f <= 0.0 ? 0 : (f >= 1.0 ? 1 : 2); };
    const auto farMode = [](double f) { return f >= 1.0 ? 0 : (f <= 0.0 ? 1 : 2); };
    Anchor(id, nearMode(left), nearMode(top), farMode(right), farMode(bottom));
}

void CToolPage::FinishInitialisation() {
    mInitialised = true;
    mAnchors->Resize(width(), height());
}

void CToolPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mInitialised) mAnchors->Resize(event->size().width(), event->size().height());
}
