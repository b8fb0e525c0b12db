/*
 * Draws the tab strip of docked pane groups and, for callers that want it, the client frame below
 * the strip. PaintTabBar() collects rectangles, icons and texts from a QTabBar and passes them to
 * DrawTabControl(), which leaves the shapes to the appearance set. The colour set is a cache that
 * callers read through ColorSet(); it has to be refreshed when the TallButtons option changes.
 * Both sets refer back to the manager that owns them and read its options.
 */
#include "ui/widgets/CZelTabPaintManager.h"

#include "ui/widgets/CZelCustomCommandBarTheme.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QIcon>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <vector>

using ZelPaint::Bottom;
using ZelPaint::Right;

namespace {

constexpr int kTextPadding = 8;

// Lays out from the left: for an item at x = 0 and 24 high, the 16-pixel icon covers x 8 to 23
// from y = 4, and the text starts at 28. Without an icon the text starts at 8.
void DrawIconAndText(QPainter& painter, const QRect& item, const QIcon* icon, const QString& text,
                     const QColor& color) {
    QRect textRect = item.adjusted(kTextPadding, 0, -kTextPadding, 0);
    if (icon && !icon->isNull()) {
        const int side = 16;
        icon->paint(&painter, QRect(textRect.x(), item.y() + (item.height() - side) / 2, side, side));
        textRect.setLeft(textRect.x() + side + 4);
    }
    painter.setPen(color);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     text);
}

}  // namespace

// The option is read at each call: a base of 18 gives 24 with tall buttons and 22 without.
int CZelTabPaintManager::CZelAppearanceSet::ButtonHeight(int base) const {
    return std::max(base, mOwner.TallButtons() ? 24 : 22);
}

QRect CZelTabPaintManager::CZelAppearanceSet::FillControl(QPainter& painter, const QRect& header) const {
    // Without the desktop's caption style, the flat fill is the whole header.
    ZelPaint::Fill(painter, header, ZelColors::Caption);
    return header;
}

void CZelTabPaintManager::CZelAppearanceSet::DrawSingleTab(QPainter& painter, const QRect& item, bool selected,
                                                          const QIcon& icon, const QString& text) const {
    const int left = item.x();
    const int top = item.y();
    const int right = Right(item);
    const int bottom = Bottom(item);
    if (selected) {
        painter.save();
        // Without antialiasing the 1-pixel pen stays on whole pixels and adds one column and one
        // row to the rectangle, hence the extra 1 taken off its size. An item of 60 x 24 at the
        // origin gets a face over columns 1 to 58 and rows 3 to 20.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(ZelColors::Black, 1));
        painter.setBrush(ZelColors::Black);
        // The desktop's rounded rectangle from (left+1, top+3) to (right-1, bottom-3),
        // right and bottom excluded, with a 16 x 16 corner ellipse.
        painter.drawRoundedRect(QRect(left + 1, top + 3, right - left - 3, bottom - top - 7), 8, 8);
        painter.restore();
        ZelPaint::Line(painter, left + 7, bottom - 3, right - 9, bottom - 3, ZelColors::PaneTabLine);
        // Counted from the last column (right - 1), the points at right - 5, - 6 and - 7 mirror
        // those at left + 4, + 5 and + 6. They go on after the face, which would cover them.
        for (const QPoint p : {QPoint(left + 6, bottom - 4), QPoint(left + 5, bottom - 4),
                               QPoint(left + 4, bottom - 5), QPoint(right - 9, bottom - 3),
                               QPoint(right - 8, bottom - 3), QPoint(right - 7, bottom - 4),
                               QPoint(right - 6, bottom - 4), QPoint(right - 5, bottom - 5)}) {
            ZelPaint::Pixel(painter, p.x(), p.y(), ZelColors::PaneTabCorner);
        }
        ZelPaint::Pixel(painter, left + 7, top + 3, ZelColors::ToolbarBackground);
        ZelPaint::Pixel(painter, right - 7, top + 3, ZelColors::ToolbarBackground);
    }
    DrawIconAndText(painter, item, &icon, text, selected ? ZelColors::HighlightedText : ZelColors::Text);
}

// Copies the colours as they are now, so a later change of the command-bar theme shows here only
// after another call.
void CZelTabPaintManager::CZelColorSet::RefreshMetrics() {
    mStaticFrameBorder = ZelColors::StaticFrameBorder;
    mFrameEdge = mOwner.TallButtons() ? ZelColors::HighlightedText : ZelColors::FrameOuter;
    const CZelCustomCommandBarTheme& theme = CZelCustomCommandBarTheme::Global();
    mHeaderFace = mOwner.TallButtons() ? theme.ToolbarFaceColor() : theme.FaceColor();
}

CZelTabPaintManager::CZelTabPaintManager() {
    // The sets keep a reference to this manager. Its options already have their default values
    // here, so the colour set's first refresh can read them.
    SetAppearanceSet(std::make_unique<CZelAppearanceSet>(*this));
    SetColorSet(std::make_unique<CZelColorSet>(*this));
}

CZelTabPaintManager::~CZelTabPaintManager() = default;

void CZelTabPaintManager::SetTallButtons(bool on) {
    mTallButtons = on;
    // The colours were chosen by the old value of the option; the tab height needs no refresh,
    // being computed on demand.
    if (mColors) mColors->RefreshMetrics();
}

// The set must not be null, since painting and TabSize() use it unchecked, and it should be built
// with this manager as its owner.
void CZelTabPaintManager::SetAppearanceSet(std::unique_ptr<CZelAppearanceSet> set) {
    mAppearance = std::move(set);
}

void CZelTabPaintManager::SetColorSet(std::unique_ptr<CZelColorSet> set) {
    mColors = std::move(set);
    // A new set holds no valid colours until its first refresh.
    mColors->RefreshMetrics();
}

void CZelTabPaintManager::DrawTabControl(QPainter& painter, const QRect& control, int headerHeight,
                                         const Tab* tabs, int count, int selected) const {
    const QRect header(control.x(), control.y(), control.width(), std::min(headerHeight, control.height()));
    mAppearance->FillControl(painter, header);
    for (int i = 0; i < count; ++i) {
        // Stands in for a missing icon, because DrawSingleTab() takes a reference; a null icon
        // takes up no room.
        const QIcon none;
        mAppearance->DrawSingleTab(painter, tabs[i].rect, i == selected, tabs[i].icon ? *tabs[i].icon : none,
                                   tabs[i].text);
    }
    if (!mFrameLines) return;
    const int left = control.x();
    const int top = control.y() + headerHeight;
    const int right = Right(control);
    const int bottom = Bottom(control);
    // Rows between the header and the light bottom line: a control 100 high with a header of 24
    // gives 75, rows 24 to 98. Where the header fills the control, as for a tab bar, the result is
    // -1 and no frame is drawn.
    const int h = bottom - top - 1;
    if (h <= 0) return;
    ZelPaint::Fill(painter, left, top, 1, h, ZelColors::FrameOuter);
    ZelPaint::Fill(painter, left + 1, top, 1, h, ZelColors::FrameInner);
    ZelPaint::Fill(painter, right - 2, top, 1, h, ZelColors::FrameInner);
    ZelPaint::Fill(painter, right - 1, top, 1, h, ZelColors::FrameOuter);
    // Drawn after the vertical lines, because it replaces the last pixel of both inner ones.
    ZelPaint::Fill(painter, left + 1, bottom - 2, right - left - 2, 1, ZelColors::FrameShadow);
    ZelPaint::Fill(painter, left, bottom - 1, right - left, 1, ZelColors::FrameLight);
}

void CZelTabPaintManager::PaintTabBar(QPainter& painter, const QTabBar& bar) const {
    std::vector<Tab> tabs(bar.count());
    // Sized in full beforehand: each Tab points into this vector, and growing it would leave those
    // pointers dangling.
    std::vector<QIcon> icons(bar.count());
    for (int i = 0; i < bar.count(); ++i) {
        icons[i] = bar.tabIcon(i);
        tabs[i] = Tab{bar.tabRect(i), &icons[i], bar.tabText(i)};
    }
    painter.setFont(bar.font());
    // A tab bar is all header: the client frame lies around the panes instead.
    DrawTabControl(painter, bar.rect(), bar.height(), tabs.data(), bar.count(), bar.currentIndex());
}

QSize CZelTabPaintManager::TabSize(const QSize& base) const {
    return QSize(base.width(), mAppearance->ButtonHeight(base.height()));
}
