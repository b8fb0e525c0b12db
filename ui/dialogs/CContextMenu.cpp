/*
 * Builds a context menu's items and reads their command ids back, with the id stored as the
 * action's data.
 */
#include "ui/dialogs/CContextMenu.h"

#include <QAction>
#include <QMenu>

CContextMenu::CContextMenu(QWidget* owner, int x, int y)
    : mOwner(owner), mPopup(std::make_unique<QMenu>()), mX(x), mY(y) {}

CContextMenu::~CContextMenu() = default;

QAction* CContextMenu::AddCommand(QMenu* menu, int id, const QString& caption, bool enabled) {
    QAction* action = menu->addAction(caption);
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

QAction* CContextMenu::AddLabel(QMenu* menu, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setEnabled(false);
    return action;
}

int CContextMenu::CommandId(const QAction* action) {
    // A label's action has no data, and an invalid QVariant converts to 0, so 0 cannot serve as a
    // command id.
    return action ? action->data().toInt() : 0;
}
