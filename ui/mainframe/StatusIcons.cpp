/*
 * Draws the status-bar icons at run time: a 16 x 16 coloured dot with one character, looked up by
 * icon id in a constant table. The character marks the pane and the colour its state, so the icons
 * of one pane differ by colour alone.
 */
#include "ui/mainframe/StatusIcons.h"

#include "ui/mainframe/StatusBarTexts.h"

#include <QFont>
#include <QPainter>
#include <QRegularExpression>

namespace {

struct IconLook {
    int id;
    QChar letter;
    QColor colour;
};

// These must stay above kLooks, which copies them: globals in one file are initialised in order of
// definition.
const QColor kIdle(120, 120, 120);
const QColor kGood(80, 190, 90);
const QColor kAlarm(230, 60, 50);
const QColor kOld(235, 150, 40);
const QColor kWaiting(235, 210, 60);

const IconLook kLooks[] = {
    {StatusIcon::kNoCameras, 'C', kIdle},       {StatusIcon::kCamerasOk, 'C', kGood},
    {StatusIcon::kCameraEventRecent, 'C', kAlarm}, {StatusIcon::kCameraEventOld, 'C', kOld},
    {StatusIcon::kNoSync, '2', kIdle},          {StatusIcon::kSyncOk, '2', kGood},
    {StatusIcon::kSyncEventRecent, '2', kAlarm}, {StatusIcon::kSyncEventOld, '2', kOld},
    {StatusIcon::kNoCalibration, '3', kIdle},   {StatusIcon::kReconstructing, '3', kGood},
    {StatusIcon::kCalibrationEventRecent, '3', kAlarm}, {StatusIcon::kCalibrationEventOld, '3', kOld},
    {StatusIcon::kNotStreaming, 'S', kIdle},    {StatusIcon::kStreamingClient, 'S', kGood},
    {StatusIcon::kStreamingNoClient, 'S', kWaiting},
};

}  // namespace

QPixmap StatusIconPixmap(int id) {
    // Stays as it is for an unknown id: idle grey, no letter.
    IconLook look{id, ' ', kIdle};
    for (const IconLook& known : kLooks) {
        if (known.id == id) look = known;
    }
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so the corners around the dot need clearing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.colour);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    // Text is drawn with the pen, which was off for the dot.
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(look.letter));
    return pixmap;
}
