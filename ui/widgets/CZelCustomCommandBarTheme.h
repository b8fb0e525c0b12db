#pragma once

// The menus' theme: menu items with their icon column, check marks and text.
// Three choices set it apart from a plain dark menu: icons are never drawn
// faded, disabled text is drawn once in grey (no embossed copy), and a checked
// item without an icon shows only its check mark, with no square behind it.
// One instance per process is the global command-bar theme; the program's
// style draws every menu item through it. GUI thread only.

#include <QColor>
#include <QRect>

#include <memory>

class QPainter;
class QStyle;
class QStyleOptionMenuItem;
class QWidget;

class CZelCustomCommandBarTheme {
public:
    CZelCustomCommandBarTheme() = default;
    CZelCustomCommandBarTheme(const CZelCustomCommandBarTheme&) = delete;
    CZelCustomCommandBarTheme& operator=(const CZelCustomCommandBarTheme&) = delete;
    virtual ~CZelCustomCommandBarTheme() = default;

    // The global command-bar theme; created on first use when none was set.
    static CZelCustomCommandBarTheme& Global();
    // Makes `theme` the global one (the previous one is deleted).
    static void SetGlobal(std::unique_ptr<CZelCustomCommandBarTheme> theme);

    bool FadedIcons() const { return mFadedIcons; }
    bool EmbossedDisabledText() const { return mEmbossedDisabledText; }

    // The face of toolbars and the face of other command bars; the pane-tab
    // colour set takes its header face from one of them.
    QColor ToolbarFaceColor() const;
    QColor FaceColor() const;

    // The width of the icon column at the left of every menu item.
    static int IconColumnWidth(const QStyleOptionMenuItem& option);

    // Draws one item of a popup menu (separator, highlight, icon column, check
    // mark, text, shortcut, submenu arrow). `style` draws the submenu arrow.
    virtual void DrawPopupControl(QPainter& painter, const QStyleOptionMenuItem& option,
                                  const QStyle& style, const QWidget* widget) const;
    // Draws the check-mark glyph centred in `rect`.
    virtual void DrawCheckMark(QPainter& painter, const QRect& rect, bool enabled) const;

private:
    bool mFadedIcons = false;
    bool mEmbossedDisabledText = false;
};
