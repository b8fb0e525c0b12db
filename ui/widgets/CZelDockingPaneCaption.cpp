#include "ui/widgets/CZelDockingPaneCaption.h"

#include "ui/widgets/CZelDockingPanePaintManager.h"

CZelCaptionButton::CZelCaptionButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Close"));
}

QSize CZelCaptionButton::sizeHint() const { return QSize(16, 16); }

void CZelCaptionButton::paintEvent(QPaintEvent*) {}

CZelDockingPaneCaption::CZelDockingPaneCaption(const CZelDockingPanePaintManager& theme, QWidget* parent)
    : QWidget(parent), mTheme(theme), mClose(new CZelCaptionButton(this)) {}

QSize CZelDockingPaneCaption::sizeHint() const { return QSize(80, mTheme.CaptionHeight()); }

QSize CZelDockingPaneCaption::minimumSizeHint() const { return QSize(40, mTheme.CaptionHeight()); }

void CZelDockingPaneCaption::resizeEvent(QResizeEvent*) {
    mClose->setGeometry(mTheme.CloseButtonRect(rect()));
}

void CZelDockingPaneCaption::paintEvent(QPaintEvent*) {}
