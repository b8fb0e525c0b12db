/*
 * Paints grid rows and supplies the measures that go with them. DrawItem drives the work for one
 * row: a category is painted across the whole width, a value row as a caption cell and a value
 * cell split at the grid's divider. Later steps paint over earlier ones, so their order matters;
 * the expand box goes on last. CaptionTextRect serves both DrawCaption and CaptionFits, so the two
 * agree on the room a caption has.
 */
#include "ui/widgets/CZelPropertyGridPaintManager.h"

#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelMarkup.h"
#include "ui/widgets/ZelPaint.h"

#include <QApplication>
#include <QPainter>

using ZelPaint::FromEdges;
using ZelPaint::Line;

// The category font is copied from the application font here and not renewed by RefreshMetrics,
// while value rows ask the grid for its font at each use.
CZelPropertyGridPaintManager::CZelPropertyGridPaintManager(CZelPropertyGrid& grid)
    : mGrid(grid), mCategoryFont(QApplication::font()) {
    mCategoryFont.setWeight(QFont::DemiBold);
    RefreshMetrics();
}

CZelPropertyGridPaintManager::~CZelPropertyGridPaintManager() = default;

void CZelPropertyGridPaintManager::RefreshMetrics() { mColors = Colors{}; }

QColor CZelPropertyGridPaintManager::ItemBackColor(const CZelPropertyGridItem&) const { return mColors.itemBack; }

QFont CZelPropertyGridPaintManager::ItemFont(const CZelPropertyGridItem& item) const {
    return item.IsCategory() ? mCategoryFont : mGrid.font();
}

int CZelPropertyGridPaintManager::MeasureItem(const CZelPropertyGridItem& item) const { return item.IsCategory() ? 30 : 25; }

QRect CZelPropertyGridPaintManager::AdjustValueRect(const CZelPropertyGridItem&, QRect rect) const {
    rect.setTop(rect.top() + 3);
    return rect;
}

// The 4 is the gap after an image; DrawCentredImage and CaptionTextRect add the same, so the three
// must change together. A 16-wide image turns an indent of 20 into 40.
int CZelPropertyGridPaintManager::AdjustCaptionIndent(const CZelPropertyGridItem& item, int indent) const {
    return item.CaptionImage().isNull() ? indent : indent + item.CaptionImage().width() + 4;
}

namespace {

// Draws `image` vertically centred at `x` in `rect` (no taller than the
// rectangle) and returns the room it took (its width + 4).
int DrawCentredImage(QPainter& painter, const QImage& image, int x, const QRect& rect) {
    if (image.isNull()) return 0;
    const int height = std::min(image.height(), rect.height());
    painter.drawImage(QRect(x, rect.top() + (rect.height() - height) / 2, image.width(), height), image);
    return image.width() + 4;
}

// Draws the caption markup of `item` into `rect` in the painter's pen colour
// and font; false (nothing drawn) when the item has no markup or it does not
// parse.
bool DrawCaptionMarkup(QPainter& painter, const CZelPropertyGridItem& item, const QRect& rect) {
    if (item.CaptionMarkup().isEmpty()) return false;
    ZelMarkup::ParseResult parsed = ZelMarkup::Parse(item.CaptionMarkup());
    if (!parsed.wellFormed || !parsed.root) return false;
    ZelMarkup::Context context;
    context.font = painter.font();
    context.text = painter.pen().color();
    parsed.root->Measure(QSizeF(rect.width(), rect.height()), context);
    parsed.root->Arrange(QRectF(rect), context);
    painter.save();
    // Markup is not elided as plain text is, so what does not fit is cut off here. Intersecting
    // keeps a clip already set on the painter.
    painter.setClipRect(rect, Qt::IntersectClip);
    parsed.root->Render(painter, context);
    painter.restore();
    return true;
}

}  // namespace

void CZelPropertyGridPaintManager::DrawItem(QPainter& painter, const CZelPropertyGridItem& item, const QRect& r,
                                            bool selected, bool focused) const {
    painter.save();
    const int right = ZelPaint::Right(r);
    const int bottom = ZelPaint::Bottom(r);
    ZelPaint::Fill(painter, r, ItemBackColor(item));
    painter.setFont(ItemFont(item));
    const QRect k = FromEdges(r.left(), r.top(), r.left() + mGrid.DividerPosition(), bottom);
    const int kRight = ZelPaint::Right(k);
    if (item.IsCategory()) {
        FillCategoryRow(painter, r);
        painter.setFont(mCategoryFont);
        painter.setPen(mColors.categoryText);
        // The expand box covers 9 pixels starting 2 past the indent, so text from 17 leaves it
        // clear.
        QRect text = FromEdges(item.Indent() * IndentStep + 17, r.top(), right, bottom - 1);
        text.setLeft(text.left() + DrawCentredImage(painter, item.CaptionImage(), text.left(), text));
        if (!DrawCaptionMarkup(painter, item, text))
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.Caption());
        if (selected || focused || mGrid.ShowInplaceButtonsAlways()) DrawInplaceButtons(painter, item, FromEdges(kRight, r.top(), right, bottom - 1));
    } else {
        // DrawValue fills its whole cell, so it must run before the edge lines or it would paint
        // over them.
        DrawValue(painter, item, FromEdges(kRight, r.top(), right, bottom - 1));
        Line(painter, kRight, r.top(), right, r.top(), ZelColors::GridCellEdge);
        Line(painter, kRight + 1, r.top(), kRight + 1, bottom - 1, ZelColors::Caption);
        QColor text = item.CaptionColor().isValid() ? item.CaptionColor() : mColors.itemText;
        if (selected) {
            if (mGrid.HasFocusWithin() || !mGrid.HideSelectionWhenUnfocused()) {
                ZelPaint::Gradient(painter, FromEdges(0, k.top(), kRight, bottom), ZelColors::GridSelectedTop,
                                   ZelColors::GridSelectedBottom, true);
            }
            text = mColors.highlightText;
        } else {
            // Enclosing categories, without the root, each get a strip in the margin: a row in a
            // category that is itself in a top-level category gets strips at indents 1 and 0.
            for (const CZelPropertyGridItem* a = item.Parent(); a && a->Parent(); a = a->Parent()) {
                if (a->IsCategory()) ZelPaint::Fill(painter, a->Indent() * IndentStep + r.left(), r.top(), IndentStep, r.height(), mColors.itemBack);
            }
        }
        // Drawn after the gradient and the strips, which cover the row's full height and would
        // hide these lines.
        Line(painter, 0, bottom - 1, right, bottom - 1, mColors.line);
        Line(painter, kRight, r.top(), kRight, bottom - 1, mColors.line);
        Line(painter, k.left(), k.top(), kRight, k.top(), ZelColors::GridCellEdge);
        // DrawCaption takes its colour from this pen, for plain text and markup alike.
        painter.setPen(text);
        DrawCaption(painter, item, k);
        if (selected || mGrid.ShowInplaceButtonsAlways()) DrawInplaceButtons(painter, item, FromEdges(kRight, r.top(), right, bottom - 1));
    }
    // The line above an expanded category that follows.
    const CZelPropertyGridItem* next = nullptr;
    // The row shown next is the first child of an expanded row, otherwise the next sibling of the
    // row or of its nearest ancestor that has one. Child returns null past the end: for row 2 of 3
    // in top-level category 0, Child(3) is null, so the search climbs and takes the root's
    // Child(1). The last row of the grid finds none.
    if (item.HasChildren() && item.IsExpanded()) {
        next = item.Child(0);
    } else {
        for (const CZelPropertyGridItem* i = &item; i && i->Parent(); i = i->Parent()) {
            if ((next = i->Parent()->Child(i->Row() + 1))) break;
        }
    }
    if (next && next->IsCategory() && next->IsExpanded()) {
        const int x = next->Indent() * IndentStep;
        // Painted on this row's last pixel line, from the next category's indent on, so it must
        // follow the row's own bottom line, which it covers.
        ZelPaint::Fill(painter, x, bottom - 1, r.width(), 1, mColors.face);
    }
    if (item.HasChildren()) {
        // With the divider far to the left, the box of a deep row would reach into the value cell.
        // A category has no such cell and needs no clip.
        if (!item.IsCategory()) painter.setClipRect(k);
        DrawExpandButton(painter, item, k);
    }
    painter.restore();
}

void CZelPropertyGridPaintManager::DrawExpandButton(QPainter& painter, const CZelPropertyGridItem& item,
                                                    const QRect& r) const {
    if (!item.HasChildren()) return;
    int x = 2;
    // Centres the 9-pixel box: a row from 0 to 25 gives 12 - 4 = 8, so the box covers 8 to 16.
    const int y = (r.top() + ZelPaint::Bottom(r)) / 2 - 4;
    // A category's box stands at its own indent, a value row's one step further left, in the
    // margin before its caption: at indent 2, 2 + 2 * IndentStep against 2 + IndentStep.
    if (item.Indent() > 0) x += item.IsCategory() ? item.Indent() * IndentStep : (item.Indent() - 1) * IndentStep;
    // No visual style draws the tree glyphs: the classic box.
    const QRect box(x, y, 9, 9);
    if (!item.IsCategory()) ZelPaint::Fill(painter, box, mColors.itemBack);
    const QColor pen = mColors.itemText;
    Line(painter, x, y, x + 9, y, pen);
    Line(painter, x, y + 8, x + 9, y + 8, pen);
    Line(painter, x, y, x, y + 9, pen);
    Line(painter, x + 8, y, x + 8, y + 9, pen);
    const int cx = x + 4;
    const int cy = y + 4;
    Line(painter, cx - 2, cy, cx + 3, cy, pen);
    if (!item.IsExpanded()) Line(painter, cx, cy - 2, cx, cy + 3, pen);
}

void CZelPropertyGridPaintManager::FillCategoryRow(QPainter& painter, const QRect& rect) const {
    ZelPaint::Gradient(painter, rect, ZelColors::GridCategoryTop, ZelColors::GridCategoryBottom, true);
}

void CZelPropertyGridPaintManager::DrawValue(QPainter& painter, const CZelPropertyGridItem& item, QRect rect) const {
    painter.save();
    ZelPaint::Fill(painter, rect, ItemBackColor(item));
    if (item.ValueColor().isValid()) {
        painter.setPen(item.ValueColor());
    } else {
        painter.setPen(item.IsReadOnly() ? mColors.readOnlyText : mColors.itemText);
    }
    painter.setFont(ItemFont(item));
    rect.setLeft(rect.left() + 4);
    if (item.GetKind() != CZelPropertyGridItem::Kind::Check)
        rect.setLeft(rect.left() + DrawCentredImage(painter, item.ValueImage(), rect.left(), rect));
    rect.adjust(0, 1, 0, -1);
    if (item.GetKind() == CZelPropertyGridItem::Kind::Check) {
        // The item draws its own value: a check box.
        const QRect box(rect.left(), rect.top() + (rect.height() - 11) / 2, 11, 11);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        if (item.Checked()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawPolyline(QPolygonF({QPointF(box.left() + 2.5, box.top() + 5.5), QPointF(box.left() + 4.5, box.top() + 8),
                                            QPointF(box.left() + 8.5, box.top() + 2.5)}));
        }
    } else {
        // Word breaks take the place of the single line; a wrapped text
        // starts at the top.
        const Qt::Alignment align = item.ValueAlignment();
        const int flags = item.IsMultiLine() ? int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap
                                             : int(align) | Qt::TextSingleLine;
        painter.drawText(rect, flags, item.ValueText());
    }
    painter.restore();
}

// The left edge is counted from 0 and replaces the rectangle's own, so only the top, right and
// bottom of `rect` matter. A category's text begins one step further in than a value row's at the
// same indent.
QRect CZelPropertyGridPaintManager::CaptionTextRect(const CZelPropertyGridItem& item, QRect rect) const {
    rect.setLeft(item.Indent() * IndentStep + 3 + (item.IsCategory() ? IndentStep : 0));
    rect.setRight(rect.right() - 1);
    rect.setBottom(rect.bottom() - 1);
    if (!item.CaptionImage().isNull()) rect.setLeft(rect.left() + item.CaptionImage().width() + 4);
    return rect;
}

bool CZelPropertyGridPaintManager::CaptionFits(const CZelPropertyGridItem& item, const QRect& rect) const {
    const QFontMetrics metrics(ItemFont(item));
    return metrics.horizontalAdvance(item.Caption()) <= CaptionTextRect(item, rect).width();
}

void CZelPropertyGridPaintManager::DrawCaption(QPainter& painter, const CZelPropertyGridItem& item, QRect rect) const {
    painter.save();
    const QRect text = CaptionTextRect(item, rect);
    painter.setFont(ItemFont(item));
    // CaptionTextRect has already moved the text past the image, so this steps back: at indent 0 a
    // 16-wide image puts the text at 3 + 20 = 23 and the image at 3.
    DrawCentredImage(painter, item.CaptionImage(), text.left() - (item.CaptionImage().isNull() ? 0 : item.CaptionImage().width() + 4), text);
    if (!DrawCaptionMarkup(painter, item, text)) {
        const QString caption = painter.fontMetrics().elidedText(item.Caption(), Qt::ElideRight, text.width());
        painter.drawText(text, int(item.CaptionAlignment()) | Qt::TextSingleLine, caption);
    }
    painter.restore();
}

QRect CZelPropertyGridPaintManager::InplaceButtonRect(const CZelPropertyGridItem& item, const QRect& row) const {
    using Kind = CZelPropertyGridItem::Kind;
    // IsReadOnly is true for a category whatever its flag, so categories are let through first;
    // other read-only rows get no button.
    const bool button = item.HasInplaceButton() && (item.IsCategory() || !item.IsReadOnly());
    const bool choice = item.GetKind() == Kind::Choice && !item.IsReadOnly();
    if (!button && !choice) return {};
    // One less than the row leaves its bottom line free: a row 25 high gets a button 24 by 24
    // against the right edge.
    const int side = row.height() - 1;
    return QRect(ZelPaint::Right(row) - side, row.top(), side, side);
}

void CZelPropertyGridPaintManager::DrawInplaceButtons(QPainter& painter, const CZelPropertyGridItem& item,
                                                      const QRect& rect) const {
    // DrawItem passes the cell without the row's bottom line; adding the 1 back gives
    // InplaceButtonRect the full row height, so its own subtraction is not applied twice.
    const QRect button = InplaceButtonRect(item, QRect(rect.left(), rect.top(), rect.width(), rect.height() + 1));
    if (button.isEmpty()) return;
    painter.save();
    ZelPaint::Gradient(painter, button, ZelColors::HeaderTop, ZelColors::HeaderBottom, true);
    painter.setPen(mColors.itemText);
    // A choice row gets the arrow even if it was also given an in-place button, since both share
    // one rectangle.
    if (item.GetKind() == CZelPropertyGridItem::Kind::Choice) {
        const QPoint c = button.center();
        painter.setBrush(mColors.itemText);
        painter.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1), QPoint(c.x(), c.y() + 2)}));
    } else {
        painter.drawText(button, Qt::AlignCenter, QStringLiteral("..."));
    }
    painter.restore();
}
