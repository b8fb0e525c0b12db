/*
 * Places two panes on either side of a thin bar and lets the mouse move it. Positions pass through
 * ClampX or ClampY where the minimum sizes matter, then LayoutVertical or LayoutHorizontal derives
 * the pane and bar rectangles from the bar's centre. The wanted size of one pane, mLeftWidth or
 * mBottomHeight, is kept apart from those rectangles, so a temporary squeeze does not lose it.
 * Create must run before resize events have an effect; it also reads the stored size that
 * SavePosition writes.
 */
#include "ui/widgets/CSSplitter.h"

#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"
#include "ui/widgets/ZelProfile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>

#include <algorithm>
#include <limits>

using ZelPaint::Bottom;
using ZelPaint::FromEdges;
using ZelPaint::Right;

namespace {

QString VertKey(int id) { return QStringLiteral("splt/init_v%1/VertSplitPos").arg(id); }
QString HorzKey(int id) { return QStringLiteral("splt/init_h%1/HorizSplitPos").arg(id); }

// A stored value as an int within +-1e6 pixels: the file is outside input,
// and the layout arithmetic must not overflow.
int StoredInt(const QSettings& settings, const QString& key, int fallback) {
    bool ok = false;
    const qlonglong value = settings.value(key).toLongLong(&ok);
    // A missing or non-numeric entry ends here.
    if (!ok) return fallback;
    return static_cast<int>(std::clamp<qlonglong>(value, -1000000, 1000000));
}

}  // namespace

CSSplitter::CSSplitter(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events arrive only while a button is down, and the cursor could not
    // change over the bar.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

CSSplitter::~CSSplitter() {
    if (mCreated) SavePosition();
}

QString CSSplitter::SettingsPath() {
    return ZelProfile::DefaultPath();
}

void CSSplitter::SavePosition() const {
    QSettings settings(SettingsPath(), ZelProfile::Format());
    // An empty rectangle writes nothing, so an orientation not in use leaves its stored key alone.
    // A hidden bottom pane is still saved, since TopFills keeps mBottomRect.
    if (!mLeftRect.isEmpty()) settings.setValue(VertKey(mId), Right(mLeftRect));
    if (!mBottomRect.isEmpty()) settings.setValue(HorzKey(mId), mBottomRect.height());
}

bool CSSplitter::Create(int style, const QRect& rect, QWidget* parent, QWidget* first, QWidget* second, int id,
                        int firstMinimum, int secondMinimum) {
    mId = id;
    setParent(parent);
    setGeometry(rect);
    mFirst = first;
    mSecond = second;
    if (first) first->setParent(this);
    if (second) second->setParent(this);
    mFirstMinimum = firstMinimum;
    mSecondMinimum = secondMinimum;
    mVertical = style & VerticalBar;
    // The vertical bar wins when both style bits are set.
    mHorizontal = !mVertical && (style & HorizontalBar);
    const QSettings settings(SettingsPath(), ZelProfile::Format());
    // The stored size is remembered as it is, though the splitter may be
    // too small for it now (the panes create it small and size it after):
    // the panes are laid out within the splitter, and the first size event
    // with room for it restores the stored size.
    if (mVertical) {
        const int x = StoredInt(settings, VertKey(id), 2 * firstMinimum);
        LayoutVertical(ClampX(x + mBarWidth / 2));
        mLeftWidth = x;
    } else if (mHorizontal) {
        mBottomHeight = StoredInt(settings, HorzKey(id), 2 * secondMinimum);
        if (!mSecondPaneHidden) {
            LayoutHorizontal(ClampY(height() - mBarWidth / 2 - mBottomHeight));
        } else {
            TopFills();
        }
    }
    if (first) first->show();
    if (second && !mSecondPaneHidden) second->show();
    // A visible child of its pane, as the panes create it.
    show();
    // Set last, so resize events delivered during the steps above do no layout of their own.
    mCreated = true;
    return true;
}

// The first pane's minimum is applied last and so wins when both do not fit: at width 100 with
// minimums 80 and 60, x is cut to 40 and then raised to 80.
int CSSplitter::ClampX(int x) const {
    x = std::min(x, width() - mSecondMinimum);
    return std::max(x, mFirstMinimum);
}

int CSSplitter::ClampY(int y) const {
    y = std::min(y, height() - mSecondMinimum);
    return std::max(y, mFirstMinimum);
}

// `x` is the bar's centre. With a bar width of 2 and x = 201, the left pane ends at 200 and the
// right one starts at 202, while the bar's mouse area runs from 199 to 203, wider than the visible
// gap so that it is easier to hit.
void CSSplitter::LayoutVertical(int x) {
    const int w = mBarWidth;
    mVertBarRect = FromEdges(x - w, 0, x + w, height());
    mLeftRect = FromEdges(0, 0, x - w / 2, height());
    if (mFirst) mFirst->setGeometry(mLeftRect);
    mRightRect = FromEdges(Right(mLeftRect) + w, 0, width(), height());
    if (mSecond) mSecond->setGeometry(mRightRect);
}

// Works from the bottom up: at height 300 with a wanted bottom height of 100, callers pass y = 300
// - 1 - 100 = 199, so the bottom pane starts at 200 and the top pane ends at 198.
void CSSplitter::LayoutHorizontal(int y) {
    const int w = mBarWidth;
    mHorzBarRect = FromEdges(0, y - w, width(), y + w);
    mBottomRect = FromEdges(0, y + w / 2, width(), height());
    if (mSecond) mSecond->setGeometry(mBottomRect);
    mTopRect = FromEdges(0, 0, width(), mBottomRect.top() - w);
    if (mFirst) mFirst->setGeometry(mTopRect);
}

// Leaves mBottomRect and mBottomHeight untouched, so the pane can come back at its old height.
void CSSplitter::TopFills() {
    if (mSecond) mSecond->hide();
    mTopRect = rect();
    if (mFirst) mFirst->setGeometry(mTopRect);
}

int CSSplitter::SplitPosition() const { return mVertical ? Right(mLeftRect) : mBottomRect.top(); }

void CSSplitter::SetSplitPosition(int p) {
    if (mVertical) {
        // Half a bar is added because the layout takes the bar's centre; the left pane then ends
        // exactly at `p`, which SplitPosition returns.
        LayoutVertical(p + mBarWidth / 2);
        mLeftWidth = mLeftRect.width();
    } else if (mHorizontal) {
        // Set here because the hidden case below skips LayoutHorizontal, and the new position must
        // still be remembered.
        mBottomRect = FromEdges(0, p, width(), height());
        mBottomHeight = height() - p;
        if (!mSecondPaneHidden) LayoutHorizontal(p - mBarWidth / 2);
        else TopFills();
    }
}

void CSSplitter::HideSecondPane() {
    if (!mHorizontal || mSecondPaneHidden || !mSecond) return;
    mSecondPaneHidden = true;
    // An empty rectangle contains no point, so no drag can start while the pane is hidden.
    mHorzBarRect = QRect();
    TopFills();
}

void CSSplitter::ShowSecondPane() {
    if (!mHorizontal) return;
    mSecondPaneHidden = false;
    if (!mBottomRect.isEmpty()) mBottomRect.setHeight(mBottomHeight);
    LayoutHorizontal(height() - mBarWidth / 2 - mBottomHeight);
    if (mSecond) mSecond->show();
}

void CSSplitter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!mCreated) return;
    if (mVertical) {
        // Starts from the wanted width, not the current one. With 300 wanted and a second minimum
        // of 50, a splitter 200 wide gives the left pane 149, and growing to 600 brings back 300.
        // The right pane takes the change here; with a horizontal bar the top pane does.
        LayoutVertical(ClampX(mLeftWidth + mBarWidth / 2));
    } else if (mHorizontal) {
        if (mSecondPaneHidden) TopFills();
        else LayoutHorizontal(ClampY(height() - mBarWidth / 2 - mBottomHeight));
    }
}

// The bar is created once and then only hidden between drags, so visibility decides.
QWidget* CSSplitter::TrackingBar() const { return mTrackingBar && mTrackingBar->isVisible() ? mTrackingBar : nullptr; }

void CSSplitter::ShowTrackingBar(int position) {
    if (!mTrackingBar) {
        mTrackingBar = new QWidget(this);
        // Lets mouse events over the bar reach the splitter, which runs the drag.
        mTrackingBar->setAttribute(Qt::WA_TransparentForMouseEvents);
        mTrackingBar->setAutoFillBackground(true);
        QPalette palette = mTrackingBar->palette();
        palette.setColor(QPalette::Window, ZelColors::ButtonFace);
        mTrackingBar->setPalette(palette);
    }
    if (mVertical) mTrackingBar->setGeometry(position, 0, mBarWidth, height());
    else mTrackingBar->setGeometry(0, position - mBarWidth / 2, width(), mBarWidth);
    mTrackingBar->raise();
    mTrackingBar->show();
}

void CSSplitter::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && (mVertical || mHorizontal) && BarRect().contains(at)) {
        mDragging = true;
        mDragPosition = Coordinate(at);
        if (!mLiveResize) ShowTrackingBar(mDragPosition);
        // Read before setFocus below replaces it. The splitter needs the keyboard during a drag so
        // that Escape reaches keyPressEvent, and EndDrag then hands the focus back.
        mFocusBeforeDrag = QApplication::focusWidget();
        setFocusPolicy(Qt::ClickFocus);
        setFocus(Qt::MouseFocusReason);
        setCursor(mVertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
    QWidget::mousePressEvent(event);
}

void CSSplitter::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!mDragging) {
        if (BarRect().contains(at)) setCursor(mVertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        else unsetCursor();
    } else {
        const int p = mVertical ? ClampX(at.x()) : ClampY(at.y());
        if (mLiveResize) {
            if (mVertical) {
                LayoutVertical(p);
                // Records the size as the wanted one, so that the next resize keeps it.
                mLeftWidth = mLeftRect.width();
            } else {
                LayoutHorizontal(p);
                mBottomHeight = mBottomRect.height();
            }
        } else {
            ShowTrackingBar(p);
        }
        mDragPosition = p;
    }
    QWidget::mouseMoveEvent(event);
}

void CSSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (mDragging && event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const int p = mVertical ? ClampX(at.x()) : ClampY(at.y());
        // Without live resizing the panes have not moved yet; the layout below is their first
        // change in this drag.
        if (mTrackingBar) mTrackingBar->hide();
        mDragging = false;
        if (mVertical) {
            LayoutVertical(p);
            mLeftWidth = mLeftRect.width();
        } else {
            LayoutHorizontal(p);
            mBottomHeight = mBottomRect.height();
        }
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void CSSplitter::keyPressEvent(QKeyEvent* event) {
    if (mDragging && event->key() == Qt::Key_Escape) {
        EndDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Cancels a drag. The panes stay as they are: untouched without live resizing, otherwise where the
// last move put them. With mDragging cleared, the later button release changes nothing.
void CSSplitter::EndDrag() {
    if (mTrackingBar) mTrackingBar->hide();
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber == this) releaseMouse();
    if (mFocusBeforeDrag) mFocusBeforeDrag->setFocus(Qt::OtherFocusReason);
    mDragging = false;
    unsetCursor();
}
