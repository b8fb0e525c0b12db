#pragma once

// The toolbar of the panes, viewports and timeline: a tool bar on a flat
// (47, 47, 47) background, whose commands are found by their command id.
// GUI thread only.

#include <QToolBar>

class QAction;
class QIcon;

class CZelToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit CZelToolbar(QWidget* parent = nullptr);
    ~CZelToolbar() override;

    // Adds a button for command `id`; the action carries the id as its data.
    QAction* AddCommand(int id, const QIcon& icon, const QString& text);
    // The action of command `id`, or null when the toolbar has none.
    QAction* CommandAction(int id) const;
    // The button widget of command `id`, or null.
    QWidget* CommandControl(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
