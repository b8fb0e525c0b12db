/*
 * Paints a tab control in layers from the geometry in Control: page background, header strip,
 * tabs, then the focus frame. DrawControl sets the order, DrawSingleTab places the label over the
 * outline from DrawTabButton, and FillFace supplies the face under that outline. The four
 * orientations share this path and differ in gradient direction, border side and text rotation.
 * Colours come from RefreshMetrics, which the constructor runs so that they are set before the
 * first paint.
 */
#include "ui/widgets/CZelTabBaseTheme.h"

#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QPainter>

using ZelPaint::Bottom;
using ZelPaint::Fill;
using ZelPaint::FromEdges;
using ZelPaint::Pixel;
using ZelPaint::Right;
using Orientation = CZelTabBaseTheme::Orientation;

namespace {

// Bottom and right tabs run their gradients the other way round, as mirror images of top and left
// ones.
bool Reversed(Orientation o) { return o == Orientation::Bottom || o == Orientation::Right; }
bool Vertical(Orientation o) { return o == Orientation::Left || o == Orientation::Right; }

}  // namespace

CZelTabBaseTheme::CZelTabBaseTheme() { RefreshMetrics(); }

CZelTabBaseTheme::~CZelTabBaseTheme() = default;

void CZelTabBaseTheme::RefreshMetrics() {
    mHeaderFrom = ZelColors::HeaderTop;
    mHeaderTo = ZelColors::HeaderBottom;
    mBorder = ZelColors::Black;
    mSelectedFace = ZelColors::PaneBackground;
    mUnselectedFace = ZelColors::PaneBackground;
    mNormalText = ZelColors::Text;
    mSelectedText = ZelColors::HighlightedText;
}

QColor CZelTabBaseTheme::BackgroundColor() const { return mSelectedFace; }

void CZelTabBaseTheme::DrawControl(QPainter& painter, const Control& control) const {
    Fill(painter, control.client, BackgroundColor());
    // Without tabs only the page background is painted, with no header strip or border line.
    if (control.tabs.isEmpty()) return;
    FillHeader(painter, control, control.header);
    for (int i = 0; i < control.tabs.size(); ++i) DrawSingleTab(painter, control, i);
    // The current tab is drawn a second time so that its outline and widened face lie over
    // neighbours drawn after it in the loop. An index outside the list, such as -1, means no
    // current tab.
    if (control.current >= 0 && control.current < control.tabs.size()) DrawSingleTab(painter, control, control.current);
    if (control.focused >= 0 && control.focused < control.tabs.size()) {
        painter.save();
        painter.setPen(QPen(mNormalText, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        const QRect r = control.tabs[control.focused].adjusted(-1, -1, 1, 1);
        // A 1-pixel pen covers one pixel more than the rectangle's width and height. For a 50 by
        // 20 tab, r is 52 by 22, and drawing 51 by 21 fills exactly that, one pixel outside the
        // tab on each side.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.restore();
    }
}

void CZelTabBaseTheme::FillHeader(QPainter& painter, const Control& control, const QRect& h) const {
    const Orientation o = control.orientation;
    const QColor from = Reversed(o) ? mHeaderTo : mHeaderFrom;
    const QColor to = Reversed(o) ? mHeaderFrom : mHeaderTo;
    ZelPaint::Gradient(painter, h, from, to, !Vertical(o));
    // The border line runs along one long side of the strip, chosen by orientation. For bottom and
    // right tabs it lies one pixel outside the header rectangle.
    switch (o) {
    case Orientation::Top: Fill(painter, h.x(), Bottom(h) - 2, h.width(), 1, mBorder); break;
    case Orientation::Bottom: Fill(painter, h.x(), h.y() - 1, h.width(), 1, mBorder); break;
    case Orientation::Left: Fill(painter, Right(h), h.y(), 1, h.height(), mBorder); break;
    case Orientation::Right: Fill(painter, h.x() - 1, h.y(), 1, h.height(), mBorder); break;
    }
}

void CZelTabBaseTheme::DrawSingleTab(QPainter& painter, const Control& control, int index) const {
    QRect tab = control.tabs[index];
    // Gives up two rows at the top while the bottom edge stays put. A top tab's outline reaches up
    // to top - 2, which is then the first row of the original rectangle.
    tab.setTop(tab.top() + 2);
    const bool selected = index == control.current;
    DrawTabButton(painter, control, tab, selected);
    painter.save();
    painter.setFont(control.font);
    painter.setPen(selected ? mSelectedText : mNormalText);
    // A tab without a matching text is still drawn, with an empty label.
    const QString text = index < control.texts.size() ? control.texts[index] : QString();
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (Vertical(control.orientation)) {
        // Side tabs read along the side: upwards on the left, downwards on the right.
        const bool left = control.orientation == Orientation::Left;
        const QPointF centre = QRectF(tab).center();
        painter.translate(centre);
        // After the move to the tab's centre and the quarter turn, width and height swap roles: a
        // tab 24 wide and 100 high takes its text in a rectangle 100 by 24 around the origin. The
        // restore below undoes the turn for the next tab.
        painter.rotate(left ? -90 : 90);
        painter.drawText(QRectF(-tab.height() / 2.0, -tab.width() / 2.0, tab.height(), tab.width()), flags, text);
    } else {
        painter.drawText(tab, flags, text);
    }
    painter.restore();
}

QColor CZelTabBaseTheme::FillFace(QPainter& painter, const Control& control, const QRect& rect, bool selected) const {
    const QColor face = selected ? mSelectedFace : mUnselectedFace;
    // A selected face has equal ends and so comes out flat; an unselected one shades from a
    // blended tone to the face colour. The flat face colour is returned so that callers can carry
    // it on past the tab.
    QColor from = selected ? face : ZelPaint::Blend(face, ZelColors::TabFaceBlend, 50);
    QColor to = face;
    if (Reversed(control.orientation)) std::swap(from, to);
    ZelPaint::Gradient(painter, rect, from, to, !Vertical(control.orientation));
    return face;
}

void CZelTabBaseTheme::DrawTabButton(QPainter& painter, const Control& control, const QRect& t, bool selected) const {
    const int left = t.x();
    const int top = t.y();
    const int right = Right(t);
    const int bottom = Bottom(t);
    const QRect& client = control.client;
    const QColor b = mBorder;
    switch (control.orientation) {
    case Orientation::Top: {
        // Unselected top tabs have no face or outline, just their text on the header gradient.
        if (!selected) return;
        FillFace(painter, control, FromEdges(left + 1, top - 1, right, bottom + 1), true);
        // The outline steps in at the corners. With left 10 and right 60, the sides are columns 10
        // and 60, the corner pixels 11 and 59, and the top line spans 12 to 58.
        Fill(painter, left, top, 1, bottom - top, b);
        Fill(painter, right, top, 1, bottom - top, b);
        Pixel(painter, left + 1, top - 1, b);
        Pixel(painter, right - 1, top - 1, b);
        Fill(painter, left + 2, top - 2, right - left - 3, 1, b);
        // Runs across the whole client width, not just under the tab, in the page's colour.
        Fill(painter, client.x(), bottom + 1, client.width(), 1, BackgroundColor());
        // Must follow the face fill, which covers the same row; it stays between the two corner
        // pixels.
        Fill(painter, left + 3, top - 1, right - left - 5, 1, ZelColors::TabInnerLine);
        return;
    }
    case Orientation::Bottom: {
        // A selected face starts one row higher, and the line at top - 2 carries its colour on
        // across the client width. Unselected tabs keep their face and outline but get neither.
        const QColor face = FillFace(painter, control, FromEdges(left + 1, top - (selected ? 1 : 0), right, bottom), selected);
        Fill(painter, left, top, 1, bottom - top, b);
        Fill(painter, right, top, 1, bottom - top, b);
        Pixel(painter, left + 1, bottom, b);
        Pixel(painter, right - 1, bottom, b);
        Fill(painter, left + 2, bottom + 1, right - left - 3, 1, b);
        if (selected) Fill(painter, client.x(), top - 2, client.width(), 1, face);
        return;
    }
    case Orientation::Left: {
        // The side towards larger x has no outline. A selected face is one column wider there,
        // followed by a full-height column in the face colour.
        const QColor face = FillFace(painter, control, FromEdges(left + 1, top + 1, right + (selected ? 1 : 0), bottom), selected);
        Fill(painter, left + 2, top, right - left - 2, 1, b);
        Pixel(painter, left + 1, top + 1, b);
        Fill(painter, left, top + 2, 1, bottom - top - 3, b);
        Fill(painter, left + 2, bottom, right - left - 1, 1, b);
        Pixel(painter, left + 1, bottom - 1, b);
        if (selected) Fill(painter, right + 1, client.y(), 1, client.height(), face);
        return;
    }
    case Orientation::Right: {
        // Mirrors the left case: the corners are stepped on the right, and the open side is on the
        // left.
        const QColor face = FillFace(painter, control, FromEdges(left - (selected ? 1 : 0), top + 1, right, bottom), selected);
        Fill(painter, left, top, right - left - 1, 1, b);
        Pixel(painter, right - 1, top + 1, b);
        Fill(painter, right, top + 2, 1, bottom - top - 3, b);
        Fill(painter, left, bottom, right - left - 1, 1, b);
        Pixel(painter, right - 1, bottom - 1, b);
        if (selected) Fill(painter, left - 2, client.y(), 1, client.height(), face);
        return;
    }
    }
}
