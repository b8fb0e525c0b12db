/*
 * Keeps a toolbar whose buttons are found by the integer id in their action's data. LoadToolbar
 * feeds AddCommand, and adding an action raises the event in which actionEvent applies the current
 * button size. SetButtonSize runs the same sizing over actions already present, so sizes hold
 * whichever call comes first.
 */
#include "ui/widgets/CZelToolbar.h"

#include "ui/widgets/CommandIcons.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QActionEvent>
#include <QPainter>
#include <QStyleOptionToolBar>

CZelToolbar::CZelToolbar(QWidget* parent) : QToolBar(parent) {}

CZelToolbar::~CZelToolbar() = default;

QAction* CZelToolbar::AddCommand(int id, const QIcon& icon, const QString& text) {
    // The id first: the button is sized as the action is added.
    auto* action = new QAction(icon, text, this);
    action->setData(id);
    addAction(action);
    return action;
}

void CZelToolbar::LoadToolbar(const ResourceButton* resource, int count) {
    const int side = iconSize().width();
    for (int i = 0; i < count; ++i) {
        const ResourceButton& button = resource[i];
        if (button.separatorBefore) addSeparator();
        QAction* action = AddCommand(button.id, CommandIcon(button.id, side), QString::fromLatin1(button.tooltip));
        action->setToolTip(QString::fromLatin1(button.tooltip));
    }
}

void CZelToolbar::SetButtonSize(const QSize& size) {
    mButtonSize = size;
    for (QAction* action : actions()) SizeButton(action);
}

void CZelToolbar::SizeButton(QAction* action) {
    // Separators and actions without integer data leave this false and keep their own size.
    bool isCommand = false;
    action->data().toInt(&isCommand);
    QWidget* control = widgetForAction(action);
    if (!isCommand || !control || action->isSeparator()) return;
    // An empty size lifts the limits an earlier setFixedSize left behind.
    if (mButtonSize.isEmpty()) {
        control->setMinimumSize(0, 0);
        control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        control->setFixedSize(mButtonSize);
    }
}

void CZelToolbar::actionEvent(QActionEvent* event) {
    // The base class creates the button here, so widgetForAction would find nothing if sizing ran
    // first.
    QToolBar::actionEvent(event);
    if (event->type() == QEvent::ActionAdded && !mButtonSize.isEmpty()) SizeButton(event->action());
}

QAction* CZelToolbar::CommandAction(int id) const {
    for (QAction* action : actions()) {
        bool ok = false;
        // Without the ok test, id 0 would match a separator, whose missing data also converts to
        // 0.
        if (action->data().toInt(&ok) == id && ok) return action;
    }
    return nullptr;
}

QWidget* CZelToolbar::CommandControl(int id) const {
    QAction* action = CommandAction(id);
    return action ? widgetForAction(action) : nullptr;
}

// The base paint is not called, so the drag handle of a movable toolbar has to be drawn here.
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
