#pragma once

// What the program's style asks of a painter that draws a whole tab strip
// (a QTabBar) in place of the style's own tab drawing.

#include <QSize>

class QPainter;
class QTabBar;

class CZelTabStripPainter {
public:
    virtual ~CZelTabStripPainter() = default;
    // Paints the header and every tab of `bar` in the bar's own coordinates.
    virtual void PaintTabBar(QPainter& painter, const QTabBar& bar) const = 0;
    // The size of one tab, given the size the base style asks for.
    virtual QSize TabSize(const QSize& base) const = 0;
};
