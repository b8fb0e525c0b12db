#pragma once

// A plain child window that scrolls its own child windows. The owner puts
// its controls into Viewport(), tells the window how large the whole content
// is (SetDisplaySize) and the window shows its scroll bars and moves the
// children when the user scrolls with the bars or the mouse wheel. A line is
// 60 pixels in both directions; growing the window keeps the content's
// relative position (the position is rescaled by new page / old page).
//
// The children's signals reach the owner directly (Qt connects them to it),
// so the window has no notifications of its own to pass on.
//
// GUI thread only.

#include <QWidget>

class QScrollBar;

class CScrollWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLineStep = 60;

    // The scroll state, in pixels.
    struct ScrollState {
        QSize page{0, 0};     // the part shown; 0 where no scrolling is needed
        QSize display{0, 0};  // the whole content
        QPoint position{0, 0};
    };

    // The scroll requests of one direction.
    enum class Request { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Other };

    // Creates the window as a visible child of parent with both scroll bars.
    explicit CScrollWnd(QWidget* parent);

    // Stores the display size and updates the scroll bars. A width of 0
    // leaves the horizontal direction without scrolling.
    void SetDisplaySize(int width, int height);
    // Recomputes both bars from the window size and scrolls the content by
    // the position changes.
    void UpdateScrollInfo();
    // One scroll request in a direction; trackPosition is the thumb's
    // position for ThumbPosition and ThumbTrack.
    void Scroll(Qt::Orientation direction, Request request, int trackPosition = 0);
    // One wheel turn of delta (120 per notch); false when the vertical
    // direction has nothing to scroll (the wheel is not handled).
    bool Wheel(int delta);
    // The same with the lines per notch given (-1: one page per notch, a
    // setting Qt does not have on Linux).
    bool Wheel(int delta, int linesPerNotch);

    const ScrollState& State() const { return mState; }
    // Where the owner places the scrolled children.
    QWidget* Viewport() const { return mViewport; }
    QScrollBar* HorizontalBar() const { return mHorizontal; }
    QScrollBar* VerticalBar() const { return mVertical; }

    // The bar arithmetic of one direction (public for its table of cases):
    // with a usable size smaller than the display the page becomes the usable
    // size, a position that is positive together with the old page is
    // rescaled by usable / old page and limited to display - usable - 1;
    // otherwise page and position become 0. Answers the bar's position
    // change (old bar position - new position) and the bar's maximum.
    struct BarUpdate {
        int change = 0;
        int maximum = 0;
    };
    static BarUpdate ComputeBar(int barPosition, int usable, int display, int& page, int& position);
    // The position change of a request, limited to 0 .. display - page.
    static int ComputeScroll(Request request, int current, int page, int display, int trackPosition);
    // The number of lines of a wheel delta for the system's lines per notch
    // (-1: one page per notch, answered as 0).
    static int WheelLines(int delta, int linesPerNotch);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int UpdateScrollBar(QScrollBar& bar, int usable, int display, int& page, int& position);
    void OnBarAction(Qt::Orientation direction, int action);
    void PlaceChildren();
    void ScrollContent(int dx, int dy);

    ScrollState mState;
    QWidget* mViewport = nullptr;
    QScrollBar* mHorizontal = nullptr;
    QScrollBar* mVertical = nullptr;
};
