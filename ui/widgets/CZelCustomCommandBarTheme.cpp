/*
 * Paints popup menu items from the style option alone, so the theme keeps no state between items.
 * Each item is built in layers: the pane background, then the highlight, the icon or check mark,
 * the text with its shortcut, and last the submenu arrow. Separators leave after the background
 * and two lines. The process-wide instance sits behind one accessor function, which both Global
 * and SetGlobal go through.
 */
#include "ui/widgets/CZelCustomCommandBarTheme.h"

#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include <algorithm>

namespace {

// A function-local static is built on the first call, so a theme can be set or fetched even while
// other static objects are still being initialised.
std::unique_ptr<CZelCustomCommandBarTheme>& GlobalTheme() {
    static std::unique_ptr<CZelCustomCommandBarTheme> theme;
    return theme;
}

constexpr int kTextGap = 6;
constexpr int kArrowWidth = 14;

}  // namespace

CZelCustomCommandBarTheme& CZelCustomCommandBarTheme::Global() {
    auto& theme = GlobalTheme();
    // Also refills the slot after SetGlobal was given null. The returned reference dies with the
    // next SetGlobal, so callers should fetch it again rather than keep it.
    if (!theme) theme = std::make_unique<CZelCustomCommandBarTheme>();
    return *theme;
}

void CZelCustomCommandBarTheme::SetGlobal(std::unique_ptr<CZelCustomCommandBarTheme> theme) {
    GlobalTheme() = std::move(theme);
}

QColor CZelCustomCommandBarTheme::ToolbarFaceColor() const { return ZelColors::ToolbarBackground; }

QColor CZelCustomCommandBarTheme::FaceColor() const { return ZelColors::PaneBackground; }

int CZelCustomCommandBarTheme::IconColumnWidth(const QStyleOptionMenuItem& option) {
    // Icons narrower than 16 pixels, or none at all, still reserve 16: a maximum width of 0 gives
    // a column of 24, and 20 gives 28.
    return std::max(option.maxIconWidth, 16) + 8;
}

void CZelCustomCommandBarTheme::DrawPopupControl(QPainter& painter, const QStyleOptionMenuItem& option,
                                                 const QStyle& style, const QWidget* widget) const {
    const QRect r = option.rect;
    // The pen and font are changed below, so the caller's painter state is saved; each way out of
    // the method must restore it.
    painter.save();
    ZelPaint::Fill(painter, r, ZelColors::PaneBackground);
    if (option.menuItemType == QStyleOptionMenuItem::Separator) {
        // The two lines meet at the middle of the item: with y = 10 and height 7 they lie at 12
        // and 13.
        const int y = r.y() + r.height() / 2;
        ZelPaint::Fill(painter, r.x() + 2, y - 1, r.width() - 4, 1, ZelColors::FrameInner);
        ZelPaint::Fill(painter, r.x() + 2, y, r.width() - 4, 1, ZelColors::FrameLight);
        painter.restore();
        return;
    }
    const bool enabled = option.state & QStyle::State_Enabled;
    // A disabled item gets no highlight even while the cursor is on it.
    const bool selected = enabled && (option.state & QStyle::State_Selected);
    const bool checked = option.checkType != QStyleOptionMenuItem::NotCheckable && option.checked;
    if (selected) ZelPaint::Fill(painter, r, ZelColors::MenuHighlight);

    const int column = IconColumnWidth(option);
    const QRect iconArea(r.x(), r.y(), column, r.height());
    // A square with a pixel to spare on each side of the shorter dimension: a column of 24 and a
    // height of 22 give a side of 20, placed 2 pixels in and 1 down.
    const int side = std::min(iconArea.width(), iconArea.height()) - 2;
    const QRect square(iconArea.x() + (iconArea.width() - side) / 2,
                       iconArea.y() + (iconArea.height() - side) / 2, side, side);
    if (!option.icon.isNull()) {
        if (checked) {
            // The checked background of an item with an icon: a framed square.
            ZelPaint::Fill(painter, square, ZelColors::FrameLight);
            ZelPaint::Fill(painter, square.adjusted(1, 1, -1, -1), ZelColors::MenuHighlight);
        }
        // Never faded: an enabled icon is drawn in its normal form, highlighted or not.
        const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
        // Kept 2 pixels smaller than the square so that the checked frame stays visible around the
        // icon.
        const int extent = std::min(option.maxIconWidth > 0 ? option.maxIconWidth : 16, side - 2);
        const QPixmap pixmap = option.icon.pixmap(QSize(extent, extent),
                                                  widget ? widget->devicePixelRatio() : 1.0, mode);
        // Centring needs logical pixels: at a device pixel ratio of 2, a 16-pixel icon comes as a
        // 32-pixel pixmap and would otherwise sit too far up and left.
        const QSize logical = pixmap.deviceIndependentSize().toSize();
        painter.drawPixmap(iconArea.x() + (iconArea.width() - logical.width()) / 2,
                           iconArea.y() + (iconArea.height() - logical.height()) / 2, pixmap);
    } else if (checked) {
        // No square behind the check mark of an item without an icon.
        DrawCheckMark(painter, square, enabled);
    }

    const QColor textColor =
        !enabled ? ZelColors::GrayText : (selected ? ZelColors::HighlightedText : ZelColors::Text);
    painter.setPen(textColor);
    painter.setFont(option.font);
    QString text = option.text;
    QString shortcut;
    // Qt puts the shortcut after a tab in the item's text: "Open\tCtrl+O" gives "Open" at the left
    // and "Ctrl+O" at the right.
    if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    // Room for the arrow is kept on every item, with or without a submenu, so shortcuts line up
    // down the menu. For a width of 200 and a column of 24, the text starts 30 pixels in and is
    // 152 wide.
    const QRect textRect(r.x() + column + kTextGap, r.y(),
                         r.width() - column - kTextGap - kArrowWidth - 4, r.height());
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    // Drawn once: disabled text gets no embossed copy offset by a pixel.
    painter.drawText(textRect, flags | Qt::AlignLeft, text);
    if (!shortcut.isEmpty()) painter.drawText(textRect, flags | Qt::AlignRight, shortcut);

    if (option.menuItemType == QStyleOptionMenuItem::SubMenu) {
        // Only the base part of the menu option is copied; that is enough for a primitive and
        // leaves the caller's option unchanged.
        QStyleOption arrow = option;
        arrow.rect = QRect(ZelPaint::Right(r) - kArrowWidth, r.y(), kArrowWidth - 4, r.height());
        // Styles differ in the palette role they read for arrows, so all three get the text
        // colour.
        arrow.palette.setColor(QPalette::ButtonText, textColor);
        arrow.palette.setColor(QPalette::WindowText, textColor);
        arrow.palette.setColor(QPalette::Text, textColor);
        style.drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, &painter, widget);
    }
    painter.restore();
}

void CZelCustomCommandBarTheme::DrawCheckMark(QPainter& painter, const QRect& rect, bool enabled) const {
    // The glyph: a short stroke down and a long one up, 2 pixels thick.
    const QColor color = enabled ? ZelColors::Text : ZelColors::GrayText;
    const int cx = rect.x() + rect.width() / 2;
    const int cy = rect.y() + rect.height() / 2;
    // With the centre at (10, 10), the short stroke's columns start at heights 9, 10 and 11 for x
    // = 6 to 8; the long one goes on from x = 9 at height 11 up to 7 at x = 13.
    for (int i = 0; i < 3; ++i) ZelPaint::Fill(painter, cx - 4 + i, cy - 1 + i, 1, 3, color);
    for (int i = 0; i < 5; ++i) ZelPaint::Fill(painter, cx - 1 + i, cy + 1 - i, 1, 3, color);
}
