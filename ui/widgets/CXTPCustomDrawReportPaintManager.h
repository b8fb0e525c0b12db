#pragma once

// Draws the report controls of the project, camera and status panes: dark
// rows with heights by record kind, gradient heading and selected rows with
// their separators, the arrow expand glyphs, gradient column headers, and the
// pane's own drawing of chosen cells through its CustomDrawReportInterface.
// GUI thread only.

#include "ui/widgets/ZelColors.h"

#include <QColor>
#include <QImage>
#include <QSize>

class QFontMetrics;
class QPainter;
class QRect;
class CZelReportRecord;
class CustomDrawReportInterface;
struct CZelReportDrawArgs;
struct CZelReportItemMetrics;

class CXTPCustomDrawReportPaintManager {
public:
    // `owner` (may be null) is not owned and must outlive the manager.
    explicit CXTPCustomDrawReportPaintManager(CustomDrawReportInterface* owner);
    virtual ~CXTPCustomDrawReportPaintManager();
    CXTPCustomDrawReportPaintManager(const CXTPCustomDrawReportPaintManager&) = delete;
    CXTPCustomDrawReportPaintManager& operator=(const CXTPCustomDrawReportPaintManager&) = delete;

    // The expand-button states.
    static constexpr int Expanded = 0;
    static constexpr int Collapsed = 1;

    QColor BackgroundColor() const { return ZelColors::ListBackground; }
    QColor TextColor() const { return ZelColors::ReportText; }
    QColor SelectedTextColor() const { return ZelColors::ReportSelectedText; }
    QColor HeaderTextColor() const { return ZelColors::ReportHeaderText; }
    // Pixels a child row is indented per level: none.
    int TreeIndent() const { return 0; }

    // Status rows ask the owner; camera groups are 40, project heading rows
    // (kinds 0 and 1) 24, compact project rows (kind 5) 18, anything else 20.
    virtual int GetRowHeight(const QFontMetrics& metrics, const CZelReportRecord* record, int totalWidth) const;
    // Only for the control's own call, marked by a left coordinate of -1:
    // heading rows a (43) to (35) gradient and the separator, selected rows a
    // (97) to (69) gradient, camera groups and status rows the separator.
    virtual void FillRowBackground(QPainter& painter, const CZelReportRecord* record, bool selected, QRect rect) const;
    // The gradient (60) to (35).
    virtual void FillGroupByControl(QPainter& painter, const QRect& rect) const;
    // The gradient (60) to (35) over the header section; returns 0.
    virtual int DrawColumnHeaderBackground(QPainter& painter, const QRect& rect) const;
    // The owner draws the caption first; the manager draws it when there is no
    // owner or the owner did not.
    virtual void DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                 const CZelReportItemMetrics& metrics, int flags) const;
    // Draws the arrow of state Expanded or Collapsed (with a painter) and
    // returns the room it takes: width 14, or 18 for the large glyphs chosen
    // by a left coordinate of 4. Other states draw nothing and take no room.
    virtual QSize DrawCollapsedBitmap(QPainter* painter, const QRect& rect, int state) const;

    // The separator: (30) at the top row, (57) below it, from x = 0 to the
    // rectangle's right.
    static void DrawSeparator(QPainter& painter, const QRect& rect);

private:
    CustomDrawReportInterface* mOwner;
    // Collapsed and expanded, normal and large.
    QImage mGlyphs[4];
};
