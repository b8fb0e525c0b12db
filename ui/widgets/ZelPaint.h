#pragma once

// Pixel-exact drawing helpers of the painters. Rectangles follow the desktop's
// convention that the painters were designed in: right and bottom are one past
// the last pixel (Right(r) = r.x() + r.width()). Lines are 1-pixel solid fills
// and end one pixel before their end point, as the desktop's line drawing does.

#include <QColor>
#include <QPainter>
#include <QRect>

namespace ZelPaint {

inline int Right(const QRect& r) { return r.x() + r.width(); }
inline int Bottom(const QRect& r) { return r.y() + r.height(); }
// The rectangle from (left, top) to (right, bottom), right and bottom excluded.
inline QRect FromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Fills width x height pixels at (x, y); nothing when either is not positive.
void Fill(QPainter& painter, int x, int y, int width, int height, const QColor& color);
void Fill(QPainter& painter, const QRect& rect, const QColor& color);
void Pixel(QPainter& painter, int x, int y, const QColor& color);
// A horizontal or vertical line from (x1, y1) towards (x2, y2), the end pixel
// excluded. Lines that are neither are not drawn.
void Line(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color);
// Fills the rectangle with a linear gradient from `from` to `to`: top to bottom
// when vertical, left to right otherwise. The first row (column) is exactly
// `from`, the last exactly `to`.
void Gradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to,
              bool vertical);
// Each channel (a * percent + b * (100 - percent) + 50) / 100.
QColor Blend(const QColor& a, const QColor& b, int percent);

}  // namespace ZelPaint
