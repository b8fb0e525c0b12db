#include "ui/widgets/CZelToolbar.h"

#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QPainter>
#include <QStyleOptionToolBar>

CZelToolbar::CZelToolbar(QWidget* parent) : QToolBar(parent) {}

CZelToolbar::~CZelToolbar() = default;

QAction* CZelToolbar::AddCommand(int id, const QIcon& icon, const QString& text) {
    QAction* action = addAction(icon, text);
    action->setData(id);
    return action;
}

QAction* CZelToolbar::CommandAction(int id) const {
    for (QAction* action : actions()) {
        bool ok = false;
        if (action->data().toInt(&ok) == id && ok) return action;
    }
    return nullptr;
}

QWidget* CZelToolbar::CommandControl(int id) const {
    QAction* action = CommandAction(id);
    return action ? widgetForAction(action) : nullptr;
}

void CZelToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ZelColors::ToolbarBackground);
    if (isMovable()) {
        QStyleOptionToolBar option;
        initStyleOption(&option);
        option.rect = style()->subElementRect(QStyle::SE_ToolBarHandle, &option, this);
        if (option.rect.isValid()) style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
    }
}
