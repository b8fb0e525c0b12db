#pragma once

// CContextMenu: one context menu of a window of the program: the window that
// asked for it, the pop-up that the asker fills with commands, the screen
// position where it opens and the context values that the command handlers
// read when a command of the menu arrives. The asker constructs it, fills
// Controls(), sets the context values its commands need and hands it to the
// main window, which keeps it until the next menu replaces it, so that a
// command arriving after the pop-up closed still finds its context.
// GUI thread only.

#include <QPointer>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QString;
class QWidget;

class CContextMenu {
public:
    static constexpr int kControlSlots = 14;

    // An empty pop-up (no parent window) at screen position (x, y).
    CContextMenu(QWidget* owner, int x, int y);
    ~CContextMenu();
    CContextMenu(const CContextMenu&) = delete;
    CContextMenu& operator=(const CContextMenu&) = delete;

    // The pop-up (for sub-menus and its behaviour).
    QMenu* PopupBar() const { return mPopup.get(); }
    // Where items go: the pop-up itself.
    QMenu* Controls() const { return mPopup.get(); }

    // Helpers that keep the menus' item kinds in one place.
    // A command item: the action carries the command id as its data.
    static QAction* AddCommand(QMenu* menu, int id, const QString& caption, bool enabled = true);
    // A label: a disabled item without a command.
    static QAction* AddLabel(QMenu* menu, const QString& caption);
    // The command id an item carries, 0 for none.
    static int CommandId(const QAction* action);

    // The window that asked for the menu (null once it is gone).
    QWidget* Owner() const { return mOwner.data(); }
    int X() const { return mX; }
    int Y() const { return mY; }

    // Controls placed in the pop-up that the command handlers reach (not
    // owned; null when unused).
    std::array<QWidget*, kControlSlots> controls{};
    // Context values, set by the menus whose commands need them.
    int cameraId = -1;
    int rigidBodyIndex = -1;
    int cameraGroupIndex = -1;

private:
    QPointer<QWidget> mOwner;
    std::unique_ptr<QMenu> mPopup;
    int mX;
    int mY;
};
