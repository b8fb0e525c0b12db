// Draws the renderer's images into resources/images/: the grid's label atlas
// (a 512 x 512 image with the axis letters X, Y and Z in its top row and the
// values =1.0 to =20.0 and =-1.0 to =-20.0 in four columns below), the logo
// (336 x 81), the LIVE, REC and EDIT status badges (64 x 32) and the
// padlock of the skeleton preview (17 x 21), and the program's window icon
// (64 x 64).
//
// Usage: render_images <resources/images folder>  (QT_QPA_PLATFORM=offscreen)

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QFont LabelFont(int pixels) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

bool DrawGridAtlas(const QString& path) {
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.setFont(LabelFont(46));
    // The letters fill the cells the grid's texture coordinates name (pixels).
    const struct {
        const char* text;
        QRect cell;
    } letters[] = {{"X", QRect(QPoint(5, 2), QPoint(31, 37))},
                   {"Y", QRect(QPoint(43, 2), QPoint(70, 37))},
                   {"Z", QRect(QPoint(83, 2), QPoint(106, 37))}};
    for (const auto& letter : letters)
        painter.drawText(letter.cell, Qt::AlignCenter | Qt::TextDontClip, QString::fromLatin1(letter.text));
    painter.setFont(LabelFont(28));
    for (int i = 0; i < 40; ++i) {
        const double value = i < 20 ? i + 1 : -(i - 19);
        const QRect cell((i % 4) * 128, 48 + (i / 4) * 40, 128, 40);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("=%1").arg(value, 0, 'f', 1));
    }
    painter.end();
    return image.save(path, "PNG");
}

// The logo: the program's name, white on transparent, with a blue bar under it.
bool DrawLogo(const QString& path) {
    QImage image(336, 81, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    painter.setFont(LabelFont(56));
    painter.drawText(QRect(0, 0, 336, 68), Qt::AlignCenter, QStringLiteral("TARVEX"));
    painter.fillRect(QRect(40, 70, 256, 6), QColor(0, 153, 255));
    painter.end();
    return image.save(path, "PNG");
}

// A 64 x 32 status badge: the word in white on a rounded coloured plate.
bool DrawBadge(const QString& path, const QString& text, QColor plate) {
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 63, 31), 6, 6);
    painter.setPen(Qt::white);
    painter.setFont(LabelFont(18));
    painter.drawText(QRect(0, 0, 64, 32), Qt::AlignCenter, text);
    painter.end();
    return image.save(path, "PNG");
}

// The 17 x 21 padlock: a white shackle over a white body with a dark keyhole.
bool DrawPadlock(const QString& path) {
    QImage image(17, 21, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(3.5, 1.5, 10, 12), 0, 180 * 16);
    painter.drawLine(QPointF(3.5, 7.5), QPointF(3.5, 10));
    painter.drawLine(QPointF(13.5, 7.5), QPointF(13.5, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0.5, 9.5, 16, 11), 2, 2);
    painter.setBrush(QColor(60, 60, 60));
    painter.drawEllipse(QRectF(6.5, 12, 4, 4));
    painter.drawRect(QRectF(7.75, 15, 1.5, 3));
    painter.end();
    return image.save(path, "PNG");
}

// The 64 x 64 program icon: three marker spheres joined as a rigid body on a
// dark rounded plate with the accent rule of the logo.
bool DrawIcon(const QString& path) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(45, 45, 48));
    painter.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
    painter.fillRect(QRectF(12, 52, 40, 4), QColor(0, 153, 255));
    const QPointF markers[] = {{20, 18}, {46, 24}, {28, 42}};
    painter.setPen(QPen(QColor(0, 153, 255), 3));
    painter.drawPolygon(markers, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QPointF& marker : markers) painter.drawEllipse(marker, 6, 6);
    painter.end();
    return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_images <resources/images folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!DrawGridAtlas(folder.filePath(QStringLiteral("GridLabels.png")))) {
        std::fprintf(stderr, "cannot write the grid atlas\n");
        return 1;
    }
    const bool drawn = DrawLogo(folder.filePath(QStringLiteral("Logo.png"))) &&
                       DrawBadge(folder.filePath(QStringLiteral("StatusLive.png")), QStringLiteral("LIVE"), QColor(0, 150, 60)) &&
                       DrawBadge(folder.filePath(QStringLiteral("StatusRecording.png")), QStringLiteral("REC"), QColor(200, 30, 30)) &&
                       DrawBadge(folder.filePath(QStringLiteral("StatusEdit.png")), QStringLiteral("EDIT"), QColor(30, 80, 200)) &&
                       DrawPadlock(folder.filePath(QStringLiteral("Padlock.png"))) &&
                       DrawIcon(folder.filePath(QStringLiteral("Tarvex.png")));
    if (!drawn) {
        std::fprintf(stderr, "cannot write the logo, the status badges, the padlock or the icon\n");
        return 1;
    }
    return 0;
}
