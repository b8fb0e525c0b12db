#pragma once

// Divides its area between two panes, side by side (vertical bar) or one
// above the other (horizontal bar); the user drags the bar, and the position
// is kept in the program's settings file per splitter id ("splt/init_v<id>"
// key "VertSplitPos", the left pane's width; "splt/init_h<id>" key
// "HorizSplitPos", the bottom pane's height) from one run to the next. When the
// splitter grows, the first pane takes the change. GUI thread only.

#include <QRect>
#include <QString>
#include <QWidget>

#include <QPointer>

class CSSplitter : public QWidget {
    Q_OBJECT
public:
    // Style bits of Create.
    static constexpr int VerticalBar = 0x1;
    static constexpr int HorizontalBar = 0x2;

    explicit CSSplitter(QWidget* parent = nullptr);
    // Saves the position (see SavePosition).
    ~CSSplitter() override;

    // Makes `first` (left or top) and `second` (right or bottom) children of
    // the splitter, shown at `rect` in `parent`, and lays them out from the
    // stored position (default: twice the second pane's minimum for a
    // horizontal bar, twice the first pane's for a vertical one), clamped to
    // the minimum sizes as a drag is. Returns true.
    bool Create(int style, const QRect& rect, QWidget* parent, QWidget* first, QWidget* second, int id,
                int firstMinimum, int secondMinimum);

    void SetLiveResize(bool live) { mLiveResize = live; }
    // Vertical: the left pane's right edge; horizontal: the bottom pane's top.
    int SplitPosition() const;
    // Moves the bar to `position` (not clamped) and lays the panes out.
    void SetSplitPosition(int position);
    void ShowSecondPane();
    void HideSecondPane();
    bool SecondPaneHidden() const { return mSecondPaneHidden; }
    // Writes the position to the settings file now (also done when the
    // splitter is destroyed).
    void SavePosition() const;

    int BarWidth() const { return mBarWidth; }
    QRect BarRect() const { return mVertical ? mVertBarRect : mHorzBarRect; }
    // The tracking bar shown during a drag without live resizing; null when
    // none is shown.
    QWidget* TrackingBar() const;
    bool Dragging() const { return mDragging; }

    // The settings file: "Tarvex.ini" in the program's configuration folder.
    static QString SettingsPath();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LayoutVertical(int x);
    void LayoutHorizontal(int y);
    int ClampX(int x) const;
    int ClampY(int y) const;
    void TopFills();
    void ShowTrackingBar(int position);
    void EndDrag();
    int Coordinate(const QPoint& p) const { return mVertical ? p.x() : p.y(); }

    int mId = 0;
    bool mVertical = false;
    bool mHorizontal = false;
    QPointer<QWidget> mFirst;
    QPointer<QWidget> mSecond;
    int mFirstMinimum = 0;
    int mSecondMinimum = 0;
    int mBarWidth = 2;
    int mLeftWidth = 0;
    int mBottomHeight = 0;
    QRect mLeftRect, mRightRect, mTopRect, mBottomRect, mVertBarRect, mHorzBarRect;
    bool mSecondPaneHidden = false;
    bool mLiveResize = false;
    bool mCreated = false;
    bool mDragging = false;
    int mDragPosition = 0;
    QPointer<QWidget> mFocusBeforeDrag;
    QWidget* mTrackingBar = nullptr;
};
