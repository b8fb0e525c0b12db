/*
 * Lets a replaceable theme draw the whole tab widget, tabs included. On each paint ThemeControl()
 * gathers the current geometry in the view's coordinates and the theme draws from it, so no layout
 * is cached. Meanwhile the event filter holds back the tab bar's own painting. Without a theme
 * both the view and its bar paint as usual.
 */
#include "ui/widgets/CZelTabView.h"

#include <QEvent>
#include <QPainter>
#include <QTabBar>

CZelTabView::CZelTabView(QWidget* parent) : QTabWidget(parent) {
    // The theme draws the tab bar's tabs from here; the bar itself stays clear.
    tabBar()->installEventFilter(this);
}

CZelTabView::~CZelTabView() = default;

void CZelTabView::SetTheme(std::unique_ptr<CZelTabBaseTheme> theme) {
    mTheme = std::move(theme);
    update();
    // The bar is a widget of its own and needs its own repaint, as the theme decides whether it
    // paints itself.
    tabBar()->update();
}

int CZelTabView::AddView(const QString& caption, QWidget* child) { return addTab(child, caption); }

CZelTabBaseTheme::Orientation CZelTabView::OrientationOf(QTabWidget::TabPosition position) {
    switch (position) {
    case QTabWidget::South: return CZelTabBaseTheme::Orientation::Bottom;
    case QTabWidget::West: return CZelTabBaseTheme::Orientation::Left;
    case QTabWidget::East: return CZelTabBaseTheme::Orientation::Right;
    case QTabWidget::North: break;
    }
    return CZelTabBaseTheme::Orientation::Top;
}

CZelTabBaseTheme::Control CZelTabView::ThemeControl() const {
    CZelTabBaseTheme::Control control;
    control.client = rect();
    control.orientation = OrientationOf(tabPosition());
    // The header takes its position and thickness from the bar but spans the whole side: a bar 200
    // wide in a view 500 wide gives a header of 500.
    const QRect bar = tabBar()->geometry();
    switch (control.orientation) {
    case CZelTabBaseTheme::Orientation::Top: control.header = QRect(0, bar.y(), width(), bar.height()); break;
    case CZelTabBaseTheme::Orientation::Bottom: control.header = QRect(0, bar.y(), width(), bar.height()); break;
    case CZelTabBaseTheme::Orientation::Left: control.header = QRect(bar.x(), 0, bar.width(), height()); break;
    case CZelTabBaseTheme::Orientation::Right: control.header = QRect(bar.x(), 0, bar.width(), height()); break;
    }
    for (int i = 0; i < count(); ++i) {
        // tabRect() is relative to the bar, so it is moved by the bar's position; tabs and texts
        // share one index.
        control.tabs.append(tabBar()->tabRect(i).translated(bar.topLeft()));
        control.texts.append(tabText(i));
    }
    control.current = currentIndex();
    control.focused = tabBar()->hasFocus() ? currentIndex() : -1;
    control.font = font();
    return control;
}

void CZelTabView::paintEvent(QPaintEvent* event) {
    if (!mTheme) {
        QTabWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    mTheme->DrawControl(painter, ThemeControl());
}

bool CZelTabView::eventFilter(QObject* watched, QEvent* event) {
    // The bar is not opaque: the view paints the tabs beneath it in the same pass.
    if (watched == tabBar() && event->type() == QEvent::Paint && mTheme) return true;
    // Other events still reach the bar, so mouse and keyboard work as before.
    return QTabWidget::eventFilter(watched, event);
}
