#pragma once

// The toolbar of the panes, viewports and timeline: a tool bar on a flat
// (47, 47, 47) background, whose commands are found by their command id.
// Its buttons are loaded from a toolbar resource (the commands in order, with
// separators), take the toolbar's icon size and one button size.
// GUI thread only.

#include <QSize>
#include <QToolBar>

#include <cstddef>

class QAction;
class QIcon;

class CZelToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit CZelToolbar(QWidget* parent = nullptr);
    ~CZelToolbar() override;

    // One button of a toolbar resource: its command, its tooltip, and whether
    // a separator comes before it.
    struct ResourceButton {
        int id;
        const char* tooltip;
        bool separatorBefore = false;
    };
    // Appends the resource's buttons in order, each with its command's icon
    // (CommandIcons.h) at the toolbar's icon size (set it first).
    void LoadToolbar(const ResourceButton* resource, int count);
    template <std::size_t N>
    void LoadToolbar(const ResourceButton (&resource)[N]) {
        LoadToolbar(resource, static_cast<int>(N));
    }

    // Adds a button for command `id`; the action carries the id as its data.
    QAction* AddCommand(int id, const QIcon& icon, const QString& text);
    // Gives every command button, present and added later, this size; an
    // empty size (the default) leaves the buttons at the style's size.
    void SetButtonSize(const QSize& size);
    QSize ButtonSize() const { return mButtonSize; }
    // The action of command `id`, or null when the toolbar has none.
    QAction* CommandAction(int id) const;
    // The button widget of command `id`, or null.
    QWidget* CommandControl(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void SizeButton(QAction* action);

    QSize mButtonSize;
};
