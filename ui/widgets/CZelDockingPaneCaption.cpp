/*
 * Gives a pane's caption strip and its close button their sizes and places, asking the manager's
 * current theme each time, so a new theme shows once the layout is updated.
 */
#include "ui/widgets/CZelDockingPaneCaption.h"

#include "ui/widgets/CZelDockingPaneManager.h"

CZelCaptionButton::CZelCaptionButton(QWidget* parent) : QAbstractButton(parent) {
    // Closing by mouse must not pull keyboard focus out of the control being used.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Close"));
}

QSize CZelCaptionButton::sizeHint() const { return QSize(16, 16); }

// QAbstractButton leaves this method pure virtual, so even a button that draws nothing must define
// it.
void CZelCaptionButton::paintEvent(QPaintEvent*) {}

CZelDockingPaneCaption::CZelDockingPaneCaption(const CZelDockingPaneManager& manager, QWidget* parent)
    : QWidget(parent), mManager(manager), mClose(new CZelCaptionButton(this)) {}

QSize CZelDockingPaneCaption::sizeHint() const { return QSize(80, mManager.Theme()->CaptionHeight()); }

QSize CZelDockingPaneCaption::minimumSizeHint() const { return QSize(40, mManager.Theme()->CaptionHeight()); }

void CZelDockingPaneCaption::resizeEvent(QResizeEvent*) {
    mClose->setGeometry(mManager.Theme()->CloseButtonRect(rect()));
}

void CZelDockingPaneCaption::paintEvent(QPaintEvent*) {}
