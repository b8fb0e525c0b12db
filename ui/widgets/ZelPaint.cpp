/*
 * Builds lines and gradients out of solid rectangles: Line and Gradient work out positions and
 * colours and hand each strip to Fill, which drops empty sizes, while Blend only computes a colour
 * and paints nothing.
 */
#include "ui/widgets/ZelPaint.h"

#include <algorithm>

namespace ZelPaint {

void Fill(QPainter& painter, int x, int y, int width, int height, const QColor& color) {
    if (width <= 0 || height <= 0) return;
    painter.fillRect(QRect(x, y, width, height), color);
}

void Fill(QPainter& painter, const QRect& rect, const QColor& color) {
    Fill(painter, rect.x(), rect.y(), rect.width(), rect.height(), color);
}

void Pixel(QPainter& painter, int x, int y, const QColor& color) {
    painter.fillRect(QRect(x, y, 1, 1), color);
}

void Line(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color) {
    if (y1 == y2) {
        // Drawn backwards, the start pixel still counts and the end does not, hence the + 1: x1 =
        // 5, x2 = 2 fills pixels 3 to 5. Equal ends give width 0 and draw nothing.
        if (x1 <= x2) Fill(painter, x1, y1, x2 - x1, 1, color);
        else Fill(painter, x2 + 1, y1, x1 - x2, 1, color);
    } else if (x1 == x2) {
        if (y1 <= y2) Fill(painter, x1, y1, 1, y2 - y1, color);
        else Fill(painter, x1, y2 + 1, 1, y1 - y2, color);
    }
}

void Gradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to,
              bool vertical) {
    const int steps = vertical ? rect.height() : rect.width();
    if (steps <= 0 || rect.width() <= 0 || rect.height() <= 0) return;
    for (int i = 0; i < steps; ++i) {
        // Rounded to the nearest: the ends are exact, the middle rows evenly spaced.
        const int num = steps > 1 ? i : 0;
        // A single step would make this 0 and divide by zero below; 1 yields plain `from`.
        const int den = steps > 1 ? steps - 1 : 1;
        // Integer division truncates towards zero, so the half added takes the sign of the change:
        // 0 to 255 over three steps gives 128 in the middle.
        auto channel = [&](int a, int b) { return a + ((b - a) * num * 2 + (b > a ? den : -den)) / (2 * den); };
        const QColor c(channel(from.red(), to.red()), channel(from.green(), to.green()),
                       channel(from.blue(), to.blue()));
        if (vertical) Fill(painter, rect.x(), rect.y() + i, rect.width(), 1, c);
        else Fill(painter, rect.x() + i, rect.y(), 1, rect.height(), c);
    }
}

QColor Blend(const QColor& a, const QColor& b, int percent) {
    // The + 50 rounds to nearest for percent 0 to 100: 10 and 5 at 50 give 8. Alpha is not carried
    // over.
    auto channel = [&](int x, int y) { return (x * percent + y * (100 - percent) + 50) / 100; };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

}  // namespace ZelPaint
