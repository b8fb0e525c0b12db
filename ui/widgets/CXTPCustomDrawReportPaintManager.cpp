/*
 * Decides row heights and paints the report's backgrounds, captions and expand arrows. The
 * record's dynamic type, and for project records its Kind, selects the look. The owner, which may
 * be null, is asked first for status row heights and for captions; the standard drawing is the
 * fallback. The arrow images are loaded once, in the constructor, and DrawCollapsedBitmap picks
 * them by index.
 */
#include "ui/widgets/CXTPCustomDrawReportPaintManager.h"

#include "ui/widgets/CZelReportRecord.h"
#include "ui/widgets/CustomDrawReportInterface.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"
#include "ui/widgets/ZelResources.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// A null record or one of another type fails the cast and is no heading.
bool IsHeadingRow(const CZelReportRecord* record) {
    const auto* project = dynamic_cast<const CProjectBaseRecord*>(record);
    return project && (project->Kind() == 0 || project->Kind() == 1);
}

bool IsCameraGroup(const CZelReportRecord* record) {
    const auto* camera = dynamic_cast<const CCameraReportRow*>(record);
    return camera && camera->IsGroup();
}

}  // namespace

CXTPCustomDrawReportPaintManager::CXTPCustomDrawReportPaintManager(CustomDrawReportInterface* owner)
    : mOwner(owner),
      mGlyphs{ZelResources::LoadResourceImage(QStringLiteral("ARROWRIGHT.PNG")),
              ZelResources::LoadResourceImage(QStringLiteral("ARROWDOWN.PNG")),
              ZelResources::LoadResourceImage(QStringLiteral("ARROWRIGHT12.PNG")),
              ZelResources::LoadResourceImage(QStringLiteral("ARROWDOWN12.PNG"))} {}

CXTPCustomDrawReportPaintManager::~CXTPCustomDrawReportPaintManager() = default;

int CXTPCustomDrawReportPaintManager::GetRowHeight(const QFontMetrics& metrics, const CZelReportRecord* record,
                                                   int) const {
    // Status rows have heights only the owner can work out; without an owner they fall through to
    // the fixed heights below.
    if (mOwner && record && dynamic_cast<const CStatusBaseRecord*>(record)) return mOwner->GetRowHeight(metrics, *record);
    if (IsCameraGroup(record)) return 40;
    if (const auto* project = dynamic_cast<const CProjectBaseRecord*>(record)) {
        if (project->Kind() == 0 || project->Kind() == 1) return 24;
        if (project->Kind() == 5) return 18;
        return 20;
    }
    return 20;
}

// Draws from x = 0 whatever the rectangle's left edge is, a dark line with a light one beneath it.
void CXTPCustomDrawReportPaintManager::DrawSeparator(QPainter& painter, const QRect& rect) {
    const int right = ZelPaint::Right(rect);
    ZelPaint::Line(painter, 0, rect.top(), right, rect.top(), ZelColors::ReportSeparatorDark);
    ZelPaint::Line(painter, 0, rect.top() + 1, right, rect.top() + 1, ZelColors::ReportSeparatorLight);
}

void CXTPCustomDrawReportPaintManager::FillRowBackground(QPainter& painter, const CZelReportRecord* record,
                                                         bool selected, QRect rect) const {
    // A left edge of -1 marks the call that paints the row; other rectangles are ignored. `rect`
    // is a copy, so moving its edge to 0 does not reach the caller.
    if (rect.left() != -1) return;
    rect.setLeft(0);
    // The order matters: a heading keeps its look even when selected, while a selected camera
    // group or status row gets the selection gradient and no separator.
    if (IsHeadingRow(record)) {
        ZelPaint::Gradient(painter, rect, ZelColors::ReportHeadingTop, ZelColors::ListBackground, true);
        DrawSeparator(painter, rect);
    } else if (selected) {
        ZelPaint::Gradient(painter, rect, ZelColors::ReportSelectedTop, ZelColors::ReportSelectedBottom, true);
    } else if (IsCameraGroup(record) || dynamic_cast<const CStatusBaseRecord*>(record)) {
        DrawSeparator(painter, rect);
    }
}

void CXTPCustomDrawReportPaintManager::FillGroupByControl(QPainter& painter, const QRect& rect) const {
    ZelPaint::Gradient(painter, rect, ZelColors::PaneBackground, ZelColors::ListBackground, true);
}

int CXTPCustomDrawReportPaintManager::DrawColumnHeaderBackground(QPainter& painter, const QRect& rect) const {
    ZelPaint::Gradient(painter, rect, ZelColors::PaneBackground, ZelColors::ListBackground, true);
    return 0;
}

void CXTPCustomDrawReportPaintManager::DrawItemCaption(QPainter& painter, const CZelReportDrawArgs& args,
                                                       const CZelReportItemMetrics& metrics, int flags) const {
    // True from the owner means the caption is done.
    if (mOwner && mOwner->DrawItemCaption(painter, args, metrics, flags)) return;
    // Keeps this caption's font and pen from leaking into the caller's later drawing.
    painter.save();
    painter.setFont(metrics.font);
    painter.setPen(metrics.foreground);
    painter.drawText(args.rect, flags, metrics.text);
    painter.restore();
}

QSize CXTPCustomDrawReportPaintManager::DrawCollapsedBitmap(QPainter* painter, const QRect& rect, int state) const {
    if (state != Expanded && state != Collapsed) return {0, 0};
    // The left edge picks the glyph size: exactly 4 means the large arrow.
    const bool large = rect.left() == 4;
    // Without a painter the call only measures.
    if (!painter) return {14, 0};
    // Follows the constructor's order, right then down, small then large: a large expanded row
    // takes 2 + 1 = 3, ARROWDOWN12. In a rectangle at (4, 50) it is drawn at (10, 57), and the
    // returned 18 is the 6 pixel inset plus its 12 pixel side.
    const QImage& glyph = mGlyphs[(large ? 2 : 0) + (state == Expanded ? 1 : 0)];
    const int side = large ? 12 : 10;
    const QPoint at(rect.left() + (large ? 6 : 10), rect.top() + (large ? 7 : 6));
    painter->drawImage(QRect(at, QSize(side, side)), glyph);
    return {large ? 18 : 14, 0};
}
