#pragma once

// Draws a property grid in the program's dark style: flat (60, 60, 60) rows,
// gradient category rows in a semibold font, a light-grey gradient behind the
// selected caption, framed plus and minus boxes, and fixed row heights
// (categories 30, other rows 25). GUI thread only.

#include "ui/widgets/ZelColors.h"

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;
class CZelPropertyGrid;
class CZelPropertyGridItem;

class CZelPropertyGridPaintManager {
public:
    // The grid owns the manager; the manager reads the grid's state.
    explicit CZelPropertyGridPaintManager(CZelPropertyGrid& grid);
    virtual ~CZelPropertyGridPaintManager();
    CZelPropertyGridPaintManager(const CZelPropertyGridPaintManager&) = delete;
    CZelPropertyGridPaintManager& operator=(const CZelPropertyGridPaintManager&) = delete;

    // Pixels of one indent level.
    static constexpr int IndentStep = 14;

    struct Colors {
        QColor helpBack = ZelColors::PaneBackground;
        QColor helpText = ZelColors::GridHelpText;
        QColor line = ZelColors::GridLine;
        QColor itemText = ZelColors::TextAlternate;
        QColor categoryText = ZelColors::TextAlternate;
        QColor itemBack = ZelColors::PaneBackground;
        QColor readOnlyText = ZelColors::GrayText;
        QColor highlight = ZelColors::GridHighlight;
        QColor highlightText = ZelColors::GridHighlightText;
        QColor face = ZelColors::PaneBackground;
        QColor shadow = ZelColors::PaneBackground;
    };
    const Colors& GetColors() const { return mColors; }
    // Sets the colours of the table of the dark style.
    virtual void RefreshMetrics();

    QColor ItemBackColor(const CZelPropertyGridItem& item) const;
    QFont ItemFont(const CZelPropertyGridItem& item) const;
    const QFont& CategoryFont() const { return mCategoryFont; }
    // 30 for a category, 25 for any other row.
    virtual int MeasureItem(const CZelPropertyGridItem& item) const;
    // The in-place editor's rectangle: the value rectangle 3 pixels lower.
    virtual QRect AdjustValueRect(const CZelPropertyGridItem& item, QRect rect) const;
    // Grows `indent` by the width of the caption image + 4.
    virtual int AdjustCaptionIndent(const CZelPropertyGridItem& item, int indent) const;

    // Draws one row into `row` (the row's rectangle in the grid's viewport);
    // `focused`: the row is the grid's current row while the grid has the focus.
    virtual void DrawItem(QPainter& painter, const CZelPropertyGridItem& item, const QRect& row, bool selected,
                          bool focused = false) const;
    virtual void DrawExpandButton(QPainter& painter, const CZelPropertyGridItem& item, const QRect& rect) const;
    virtual void FillCategoryRow(QPainter& painter, const QRect& rect) const;
    virtual void DrawValue(QPainter& painter, const CZelPropertyGridItem& item, QRect rect) const;
    virtual void DrawCaption(QPainter& painter, const CZelPropertyGridItem& item, QRect rect) const;
    // Where a row's caption is drawn within the caption cell `rect`, and
    // whether the whole caption fits there (a caption that does not is drawn
    // cut with an ellipsis, and the grid shows it whole as a tooltip).
    QRect CaptionTextRect(const CZelPropertyGridItem& item, QRect rect) const;
    bool CaptionFits(const CZelPropertyGridItem& item, const QRect& rect) const;
    // The in-place buttons of a choice (drop arrow) or of an item with a
    // "..." button at the right of the value cell `rect`.
    virtual void DrawInplaceButtons(QPainter& painter, const CZelPropertyGridItem& item, const QRect& rect) const;
    // Where the in-place button of the row `row` is; empty for items without one.
    QRect InplaceButtonRect(const CZelPropertyGridItem& item, const QRect& row) const;

private:
    CZelPropertyGrid& mGrid;
    Colors mColors;
    QFont mCategoryFont;
};
