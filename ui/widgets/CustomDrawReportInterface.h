#pragma once

// What a pane whose report the custom-draw report paint manager draws
// offers it: the height of its status rows and the drawing of chosen cells.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QFontMetrics;
class QPainter;
class CZelReportRecord;

// The cell being drawn.
struct CZelReportDrawArgs {
    const CZelReportRecord* record = nullptr;
    int column = 0;
    QRect rect;
    bool selected = false;
};

// How the cell's caption is drawn unless the pane draws it.
struct CZelReportItemMetrics {
    QString text;
    QFont font;
    QColor foreground;
};

class CustomDrawReportInterface {
public:
    virtual ~CustomDrawReportInterface() = default;
    // The height in pixels of a status-log row.
    virtual int GetRowHeight(const QFontMetrics& metrics, const CZelReportRecord& record) = 0;
    // Draws the caption of a cell itself; false leaves it to the paint manager.
    virtual bool DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                 const CZelReportItemMetrics& metrics, int flags) = 0;
};
