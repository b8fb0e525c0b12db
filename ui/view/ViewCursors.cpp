/*
 * Draws the cursors of the 3D views as vector shapes on a transparent 32 by 32 pixmap, chosen by
 * number. Each shape is drawn twice with the same coordinates, and Arrow supplies the arrowheads
 * for two of them.
 */
#include "ui/view/ViewCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// The two wings run 5 pixels back from the tip, 2.5/6 radians (about 24 degrees) to either side of
// the shaft. For the tip (29, 16) of a rightward arrow they end near (24.4, 14) and (24.4, 18).
void Arrow(QPainter& painter, QPointF from, QPointF to) {
    painter.drawLine(from, to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    for (double side : {2.5, -2.5}) {
        const QPointF wing(to.x() - 5 * std::cos(angle + side / 6), to.y() - 5 * std::sin(angle + side / 6));
        painter.drawLine(to, wing);
    }
}

}  // namespace

QCursor MakeViewCursor(int id) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black outline under a white stroke, visible on any background.
    for (int pass = 0; pass < 2; ++pass) {
        painter.setPen(QPen(pass == 0 ? Qt::black : Qt::white, pass == 0 ? 4.0 : 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        switch (id) {
            case 375:  // four arrows
                Arrow(painter, {16, 16}, {16, 3});
                Arrow(painter, {16, 16}, {16, 29});
                Arrow(painter, {16, 16}, {3, 16});
                Arrow(painter, {16, 16}, {29, 16});
                break;
            case 376: {  // a circle turning
                // Qt counts arc angles in sixteenths of a degree, hence the factor 16. The arc
                // leaves a gap of 60 degrees on the right, and the arrow sits at its upper end.
                painter.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 300 * 16);
                Arrow(painter, {24, 9}, {27, 13});
                break;
            }
            case 377:  // a magnifier
                painter.drawEllipse(QRectF(4, 4, 16, 16));
                painter.drawLine(QPointF(18, 18), QPointF(28, 28));
                painter.drawLine(QPointF(8, 12), QPointF(16, 12));
                painter.drawLine(QPointF(12, 8), QPointF(12, 16));
                break;
            default:  // 378: a padlock
                // The upper half of this ellipse ends at (10, 11) and (22, 11), where the two
                // straight legs take over.
                painter.drawArc(QRectF(10, 4, 12, 14), 0, 180 * 16);
                painter.drawLine(QPointF(10, 11), QPointF(10, 15));
                painter.drawLine(QPointF(22, 11), QPointF(22, 15));
                // Only the white pass fills the body.
                if (pass == 1) painter.setBrush(Qt::white);
                painter.drawRoundedRect(QRectF(7, 15, 18, 13), 2, 2);
                break;
        }
    }
    // Painting has to end before the pixmap is handed on.
    painter.end();
    return QCursor(pixmap, 16, 16);
}
