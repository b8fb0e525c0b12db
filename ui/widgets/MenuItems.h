#pragma once

// Building blocks of the context menus (the main window's and its views'):
// command items that carry their command id, caption-only labels, pop-ups
// without a drop shadow and value sliders that report every move. Each item is
// named after its command ("command<id>", "slider<id>", "label<id>") so that
// the window and tests find it again. GUI thread only.

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QString>
#include <QWidgetAction>

#include <functional>

namespace MenuItems {

inline QString LabelName(int sliderId) { return QStringLiteral("label%1").arg(sliderId); }

// A command item: its data is the command id; checkable items show the check
// mark when checked.
inline QAction* AddItem(QMenu& menu, int id, const QString& caption, bool checkable = false, bool checked = false,
                        bool enabled = true) {
    QAction* action = menu.addAction(caption);
    action->setData(id);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    if (checkable) {
        action->setCheckable(true);
        action->setChecked(checked);
    }
    action->setEnabled(enabled);
    return action;
}

// A caption-only item (bold for a heading); its text can be rewritten while
// the menu is open.
inline QWidgetAction* AddLabel(QMenu& menu, const QString& caption, bool bold, const QString& name = {}) {
    auto* action = new QWidgetAction(&menu);
    auto* label = new QLabel(caption);
    label->setContentsMargins(8, 3, 8, 3);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    if (!name.isEmpty()) {
        action->setObjectName(name);
        label->setObjectName(name);
    }
    action->setDefaultWidget(label);
    action->setData(0);
    menu.addAction(action);
    return action;
}

// The label of a caption-only item.
inline QLabel* LabelOf(QAction* action) {
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    return widgetAction ? qobject_cast<QLabel*>(widgetAction->defaultWidget()) : nullptr;
}

// A pop-up (sub-menu) without a drop shadow.
inline QMenu* AddPopup(QMenu& menu, const QString& title) {
    QMenu* popup = menu.addMenu(title);
    popup->setWindowFlag(Qt::NoDropShadowWindowHint, true);
    return popup;
}

// A horizontal slider for command id. Every move calls moved(id, position);
// a non-empty answer becomes the caption of the menu's label of that id.
inline QWidgetAction* AddSlider(QMenu& menu, int id, int minimum, int maximum, int position,
                                std::function<QString(int, int)> moved) {
    auto* action = new QWidgetAction(&menu);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("slider%1").arg(id));
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    slider->setMinimumWidth(160);
    action->setObjectName(QStringLiteral("slider%1").arg(id));
    action->setDefaultWidget(slider);
    action->setData(0);
    menu.addAction(action);
    QMenu* owner = &menu;
    QObject::connect(slider, &QSlider::valueChanged, &menu, [owner, id, moved](int value) {
        const QString caption = moved(id, value);
        if (caption.isEmpty()) return;
        if (auto* label = owner->findChild<QWidgetAction*>(LabelName(id))) {
            if (QLabel* text = LabelOf(label)) text->setText(caption);
        }
    });
    return action;
}

}  // namespace MenuItems
