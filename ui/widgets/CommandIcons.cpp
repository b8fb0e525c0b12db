/*
 * Turns a command's SVG resource into an icon with normal and disabled pixmaps, each rendered at
 * ratios 1 and 2. A missing or invalid drawing gives a null icon.
 */
#include "ui/widgets/CommandIcons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QPixmap Render(QSvgRenderer& renderer, int side, qreal ratio) {
    const int pixels = qRound(side * ratio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    // Set after painting, so the drawing above works in device pixels: side 16 at ratio 2 fills 32
    // by 32.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QString CommandIconPath(int commandId) { return QStringLiteral(":/commands/%1.svg").arg(commandId); }

QIcon CommandIcon(int commandId, int side) {
    const QString path = CommandIconPath(commandId);
    if (!QFile::exists(path)) return QIcon();
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return QIcon();
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap normal = Render(renderer, side, ratio);
        icon.addPixmap(normal, QIcon::Normal);
        // Disabled: the same drawing, faint, so that its shape still reads on the dark theme.
        QPixmap faded(normal.size());
        // Must precede the painter; otherwise the ratio 2 drawing would cover only a quarter of
        // the pixmap.
        faded.setDevicePixelRatio(ratio);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, normal);
        painter.end();
        icon.addPixmap(faded, QIcon::Disabled);
    }
    return icon;
}
