#pragma once

// The dark theme of the program's tab controls: a (60, 60, 60) page, a header
// gradient from (90, 90, 90) to (60, 60, 60) (reversed for bottom and right
// tabs) with a black border line towards the page, and tabs outlined in black
// per orientation; with top tabs only the selected tab is outlined. Given to a
// CZelTabView, which hands it the control's geometry when it paints. GUI
// thread only.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QVector>

class QPainter;

class CZelTabBaseTheme {
public:
    enum class Orientation { Top, Bottom, Left, Right };

    // What the theme draws: the control's client rectangle, its header strip,
    // the tabs (in index order), the current tab (-1 for none) and the tab
    // showing focus (-1 for none).
    struct Control {
        QRect client;
        QRect header;
        Orientation orientation = Orientation::Top;
        QVector<QRect> tabs;
        QVector<QString> texts;
        int current = -1;
        int focused = -1;
        QFont font;
    };

    CZelTabBaseTheme();
    virtual ~CZelTabBaseTheme();
    CZelTabBaseTheme(const CZelTabBaseTheme&) = delete;
    CZelTabBaseTheme& operator=(const CZelTabBaseTheme&) = delete;

    // Sets the theme's colours.
    virtual void RefreshMetrics();

    QColor HeaderFrom() const { return mHeaderFrom; }
    QColor HeaderTo() const { return mHeaderTo; }
    QColor BorderColor() const { return mBorder; }
    QColor SelectedFace() const { return mSelectedFace; }
    QColor UnselectedFace() const { return mUnselectedFace; }
    QColor NormalText() const { return mNormalText; }
    QColor SelectedText() const { return mSelectedText; }
    // The page colour: the selected face.
    virtual QColor BackgroundColor() const;

    // The whole control: page, header, every tab, the current tab again on
    // top, and the focus rectangle.
    virtual void DrawControl(QPainter& painter, const Control& control) const;
    virtual void FillHeader(QPainter& painter, const Control& control, const QRect& header) const;
    virtual void DrawSingleTab(QPainter& painter, const Control& control, int index) const;
    virtual void DrawTabButton(QPainter& painter, const Control& control, const QRect& tab, bool selected) const;
    // Fills a tab's face and returns the face colour.
    virtual QColor FillFace(QPainter& painter, const Control& control, const QRect& rect, bool selected) const;

private:
    QColor mHeaderFrom;
    QColor mHeaderTo;
    QColor mBorder;
    QColor mSelectedFace;
    QColor mUnselectedFace;
    QColor mNormalText;
    QColor mSelectedText;
};
