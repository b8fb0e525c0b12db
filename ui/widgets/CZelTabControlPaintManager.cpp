/*
 * Paints the tab bar of a tool panel in place of the style's own drawing. Attach() registers the
 * painter with CZelStyle for one bar at a time; from then on PaintTabBar() draws the header, the
 * other tabs and last the current tab, while TabSize() settles the tab height. Shapes and heights
 * come from the appearance set, and ItemRect() fits each tab to the header's base line.
 */
#include "ui/widgets/CZelTabControlPaintManager.h"

#include "ui/widgets/CZelStyle.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QIcon>
#include <QPainter>
#include <QTabWidget>

#include <algorithm>

using ZelPaint::Bottom;
using ZelPaint::Right;

// A base of 17 gives 20, while a base of 26 stays 26.
int CZelTabControlPaintManager::CZelControlAppearanceSet::ButtonHeight(int base) const {
    return std::max(base, 20);
}

QRect CZelTabControlPaintManager::CZelControlAppearanceSet::FillControl(QPainter& painter,
                                                                       const QRect& header) const {
    ZelPaint::Gradient(painter, header, ZelColors::HeaderTop, ZelColors::HeaderBottom, true);
    // In a header 24 rows high the line falls on row 22, so one row of the gradient still shows
    // beneath it.
    ZelPaint::Fill(painter, header.x(), Bottom(header) - 2, header.width(), 1, ZelColors::Black);
    return header;
}

QRect CZelTabControlPaintManager::CZelControlAppearanceSet::DrawSingleTab(QPainter& painter, const QRect& item,
                                                                         bool selected) const {
    const int left = item.x();
    const int top = item.y();
    const int right = Right(item);
    const int bottom = Bottom(item);
    QRect text = item;
    if (selected) {
        // The page-coloured fill that follows starts two rows down, so just the top two rows of
        // this gradient stay visible above the outline.
        ZelPaint::Gradient(painter, item, ZelColors::HeaderTop, ZelColors::HeaderBottom, true);
        // The colour set's face of a selected item: the page colour.
        ZelPaint::Fill(painter, ZelPaint::FromEdges(left, top + 2, right, bottom), ZelColors::PaneBackground);
        ZelPaint::Line(painter, left, bottom, left, top + 3, ZelColors::Black);
        ZelPaint::Line(painter, right, bottom, right, top + 3, ZelColors::Black);
        ZelPaint::Line(painter, left + 2, top + 2, right - 1, top + 2, ZelColors::Black);
        ZelPaint::Pixel(painter, left + 1, top + 3, ZelColors::Black);
        ZelPaint::Pixel(painter, right - 1, top + 3, ZelColors::Black);
        ZelPaint::Line(painter, left + 2, top + 3, right - 2, top + 3, ZelColors::TabInnerLine);
        text.setTop(top + 3);
    } else {
        ZelPaint::Line(painter, left + 2, bottom, right - 4, bottom, ZelColors::PaneTabLine);
        text.setTop(top + 1);
    }
    return text;
}

CZelTabControlPaintManager::CZelTabControlPaintManager()
    : mAppearance(std::make_unique<CZelControlAppearanceSet>()) {}

CZelTabControlPaintManager::~CZelTabControlPaintManager() {
    // The QPointer turns null when the bar is deleted first, and then there is nothing to detach.
    if (mBar) CZelStyle::AttachTabStripPainter(*mBar, nullptr);
}

void CZelTabControlPaintManager::Attach(QTabWidget& panel) {
    // The earlier bar has to be released before mBar is overwritten, as the destructor detaches
    // only the bar held there.
    if (mBar) CZelStyle::AttachTabStripPainter(*mBar, nullptr);
    mBar = panel.tabBar();
    CZelStyle::AttachTabStripPainter(*mBar, this);
    // The bar's height may change now, since TabSize() allows no tab lower than 20.
    mBar->updateGeometry();
}

QRect CZelTabControlPaintManager::ItemRect(const QRect& tab, const QRect& header) {
    return ZelPaint::FromEdges(tab.x(), tab.y(), Right(tab), std::min(Bottom(tab), Bottom(header) - 2));
}

void CZelTabControlPaintManager::PaintTabBar(QPainter& painter, const QTabBar& bar) const {
    const QRect header = mAppearance->FillControl(painter, bar.rect());
    painter.setFont(bar.font());
    auto draw = [&](int i) {
        const bool selected = i == bar.currentIndex();
        const QRect text = mAppearance->DrawSingleTab(painter, ItemRect(bar.tabRect(i), header), selected);
        painter.setPen(selected ? ZelColors::HighlightedText : ZelColors::Text);
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, bar.tabText(i));
    };
    // The current tab is left for last so that its raised outline lies over its neighbours.
    for (int i = 0; i < bar.count(); ++i) {
        if (i != bar.currentIndex()) draw(i);
    }
    if (bar.currentIndex() >= 0) draw(bar.currentIndex());
}

QSize CZelTabControlPaintManager::TabSize(const QSize& base) const {
    return QSize(base.width(), mAppearance->ButtonHeight(base.height()));
}
