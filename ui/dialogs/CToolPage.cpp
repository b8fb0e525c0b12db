/*
 * Gives pages a fixed template layout that starts to stretch once set-up is over. A derived
 * constructor places its controls, anchors them by id and calls FinishInitialisation last; until
 * then resize events do not reach the anchor layout. After that, each resize event passes the new
 * page size to it.
 */
#include "ui/dialogs/CToolPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>

CToolPage::CToolPage(int widthUnits, int heightUnits, QWidget* parent) : QWidget(parent) {
    resize(FromDialogUnits(0, 0, widthUnits, heightUnits).size());
    mAnchors = std::make_unique<CAnchorLayout>(this);
}

CToolPage::~CToolPage() = default;

QRect CToolPage::FromDialogUnits(int x, int y, int width, int height) {
    // Multiplies before dividing, since integer 6 / 4 would already be 1. Remainders are dropped:
    // 160 x 230 units become 240 x 373 pixels.
    return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

int CToolPage::TextWidthNeeded(const QWidget& control) {
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        // Wrapped or rich text has no single line width to measure, so the template's rectangle is
        // kept.
        if (label->wordWrap() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
            return 0;
        const QMargins m = label->contentsMargins();
        return label->text().isEmpty()
                   ? 0
                   : label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right() + 2 * label->margin();
    }
    auto* button = qobject_cast<const QAbstractButton*>(&control);
    if (!button || button->text().isEmpty() || !button->icon().isNull()) return 0;
    QStyle::SubElement contents;
    if (qobject_cast<const QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<const QPushButton*>(button)) {
        contents = QStyle::SE_PushButtonContents;
    } else {
        return 0;
    }
    // The text is drawn in the style's contents rectangle of the button.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The rectangle is just a sample for measuring what the style takes up beside the text. If 390
    // of the 400 pixels are left for contents, 10 are added to the text width.
    option.rect = QRect(0, 0, 400, 30);
    const QRect inside = button->style()->subElementRect(contents, &option, button);
    QString plain = button->text();
    // An ampersand marks the shortcut letter and is not drawn as a character, so it must not count
    // towards the width.
    plain.remove(QLatin1Char('&'));
    return button->fontMetrics().horizontalAdvance(plain) + (option.rect.width() - inside.width());
}

void CToolPage::Anchor(int id, int left, int top, int right, int bottom) {
    // An id that was never placed is ignored without notice, so Place has to come before Anchor.
    if (QWidget* control = Control(id)) mAnchors->AddControl(control, left, top, right, bottom);
}

void CToolPage::AnchorFractions(int id, double left, double top, double right, double bottom) {
    // A near edge (left, top) at fraction 1 keeps its distance to the far
    // side (mode 1); a far edge (right, bottom) at fraction 0 keeps its
    // distance to the near side (mode 1); fractions between scale (mode 2).
    const auto nearMode = [](double f) { return f <= 0.0 ? 0 : (f >= 1.0 ? 1 : 2); };
    const auto farMode = [](double f) { return f >= 1.0 ? 0 : (f <= 0.0 ? 1 : 2); };
    // For example 1, 0, 1, 0 becomes modes 1, 0, 0, 1: the control keeps its size and follows the
    // right side.
    Anchor(id, nearMode(left), nearMode(top), farMode(right), farMode(bottom));
}

void CToolPage::FinishInitialisation() {
    mInitialised = true;
    // Lays the controls out once for the current size, because earlier resize events were not
    // passed on.
    mAnchors->Resize(width(), height());
}

void CToolPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mInitialised) mAnchors->Resize(event->size().width(), event->size().height());
}
