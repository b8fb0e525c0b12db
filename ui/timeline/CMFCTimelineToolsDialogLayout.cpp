// The timeline pane's live and edit layouts, the editor's height, painting
// and keys.

#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/CRangeCtrl.h"
#include "ui/timeline/TimelineToolsCommon.h"
#include "ui/widgets/CZelToolbar.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

using namespace TimelineTools;

// ---- layout ----

void CMFCTimelineToolsDialog::ShowOnly(const std::vector<int>& ids, bool shown) {
    // Controls outside the list keep their state, so callers hide one group and show the other in
    // two calls. Ids without a control are skipped.
    for (int id : ids) {
        if (QWidget* w = Control(id)) w->setVisible(shown);
    }
}

// Gives the pane's height for the current state. In live mode it is fixed, whether or not the
// editor is open.
int CMFCTimelineToolsDialog::LayoutHeight() const {
    if (!mEditMode) return kLiveHeight;
    // Before the editor was ever sized, it opens at a usable height.
    if (mEditorOpen) return mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    return kEditHeight;
}

// Equal minimum and maximum heights keep the dock from resizing the pane. ApplyModeLayout and
// ShowEditor loosen the limits again when the editor can be resized.
void CMFCTimelineToolsDialog::FixDockHeight(int height) {
    setMinimumHeight(height);
    setMaximumHeight(height);
}

// QRect::setTop moves the top edge and leaves the bottom where it is, so the window grows or
// shrinks upwards. With the top at 500 and a height of 200, a delta of -100 gives a top of 400 and
// a height of 300. A docked pane is left to its dock.
void CMFCTimelineToolsDialog::MoveFloatingTop(int delta) {
    if (!mDock || !mDock->isFloating()) return;
    QRect g = mDock->geometry();
    g.setTop(g.top() + delta);
    mDock->setGeometry(g);
}

// Switches the controls between live and edit mode. Visibility is settled before PlaceControls
// runs at the end, because the layout asks which parts are visible.
void CMFCTimelineToolsDialog::ApplyModeLayout() {
    const std::vector<int> liveOnly = {kTakeLabel, kTakeName, kNext,      kAgain,
                                       kRecord,    kDelay,    kDelayLabel};
    const std::vector<int> editOnly = {kFirst, kStepBack, kReverse, kPlay,  kStepForward, kLast,
                                       kLoop,  kLock,     kSpeed,   kStart, kEnd,         kEditor};
    const int editorHeight = mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    int height = kLiveHeight;
    if (mEditMode) {
        SetButtonImage(kEdit, 229);
        SetButtonImage(kLive, 322);
        ShowOnly(liveOnly, false);
        ShowOnly(editOnly, true);
        if (mEditorOpen) {
            mToolbar->show();
            CreateGraphWindows();
            SetGraphMode(mGraphMode);
        } else {
            mToolbar->hide();
            for (CGLWnd* wnd : Graphs()) wnd->hide();
        }
        mRuler->show();
        mRange->show();
        height = mEditorOpen ? editorHeight : kEditHeight;
    } else {
        SetButtonImage(kLive, 230);
        SetButtonImage(kEdit, 321);
        ShowOnly(editOnly, false);
        for (CGLWnd* wnd : Graphs()) wnd->hide();
        mToolbar->hide();
        mRuler->hide();
        mRange->hide();
        mLaneScroll->hide();
        ShowOnly(liveOnly, true);
        // The editor button was hidden with the edit controls above. Live mode brings it back when
        // the scope is on, since the editor then shows the statistics.
        if (mScopeOn) {
            Control(kEditor)->show();
            if (mEditorOpen) {
                CreateGraphWindows();
                mMainGraph->show();
            }
        }
        height = kLiveHeight;
        if (mScopeOn && mEditorOpen) height = editorHeight;
    }
    if (QWidget* autoNext = Control(kAutoNext)) autoNext->hide();
    emit PaneHeightRequested(kTimelinePaneIndex, height, 0);
    // The height is left free only in edit mode with the editor open, between kEditHeight and
    // 1000; otherwise it is pinned to the height worked out above.
    if (mDock) {
        if (!mEditMode || !mEditorOpen) {
            FixDockHeight(height);
        } else {
            setMinimumHeight(kEditHeight);
            setMaximumHeight(1000);
        }
        if (mEditMode) {
            MoveFloatingTop(mEditorOpen ? kLiveHeight - editorHeight : kLiveHeight - kEditHeight);
        } else {
            MoveFloatingTop(mEditorOpen ? editorHeight - kLiveHeight : kEditHeight - kLiveHeight);
        }
    }
    // The local variable height hides the method of that name, hence this->height() for the pane's
    // actual size.
    PlaceControls(width(), this->height());
    update();
}

// Opens or closes the graph area. mEditorOpen is set before the graphs are touched because
// RebuildSeries, SetGraphMode and PlaceControls all read it and would otherwise do the work for a
// closed editor.
void CMFCTimelineToolsDialog::ShowEditor(bool open) {
    // The size is saved before anything shrinks, so the next opening gets the same height back.
    // Heights up to kEditHeight are not saved, as they leave no room for graphs.
    if (mEditorOpen && !open && mEditMode && height() > kEditHeight)
        mEditorRect = QRect(mapToGlobal(QPoint(0, 0)), size());
    mEditorOpen = open;
    const int editorHeight = mEditorRect.height() > kEditHeight ? mEditorRect.height() : 300;
    const int h = open ? editorHeight : (mEditMode ? kEditHeight : kLiveHeight);
    mToolbar->setVisible(open && mEditMode);
    emit PaneHeightRequested(kTimelinePaneIndex, h, 0);
    if (open) {
        CreateGraphWindows();
        if (mDock) {
            setMinimumHeight(kEditHeight);
            setMaximumHeight(1000);
        }
        RebuildSeries();
        if (mEditMode) {
            SetGraphMode(mGraphMode);
        } else {
            // Live mode uses the main graph alone, so it switches to the curve view, and this
            // replaces the stored mode. The statistics are built once and put into the graph on
            // each opening.
            SetGraphMode(kCurveView);
            if (!mStatsBuilt) BuildScopeSeries();
            std::vector<glGraphSeries*> stats;
            for (auto& s : mStatsSeries) stats.push_back(s.get());
            mMainGraph->Graph().series = stats;
        }
    } else {
        for (CGLWnd* wnd : Graphs()) wnd->hide();
        mLaneScroll->hide();
        if (mDock) FixDockHeight(h);
    }
    MoveFloatingTop(open ? kEditHeight - editorHeight : editorHeight - kEditHeight);
    SetButtonImage(kEditor, open ? 224 : 225);
    PlaceControls(width(), height());
    update();
}

// The countdown applies to live recording; in edit mode recording starts without a delay.
int CMFCTimelineToolsDialog::RecordCountdownSeconds() const {
    return mEditMode ? 0 : mCountdownSeconds;
}

// In edit mode this is the space between the toolbar and the ruler, less the lane bar's width.
// QRect takes its corner points as inclusive, hence the -1: a width of 800 runs from 0 to 799, and
// equal top and bottom give a height of 0.
QRect CMFCTimelineToolsDialog::GraphArea() const {
    const int cx = width(), cy = height();
    if (mEditMode) {
        // isVisibleTo asks whether the toolbar would show once the pane does, so the layout also
        // comes out right while the pane itself is still hidden.
        const int top = mToolbar->isVisibleTo(this) ? mToolbar->sizeHint().height() : 0;
        int right = cx;
        if (mLaneScroll->isVisibleTo(this)) right -= mLaneScroll->sizeHint().width();
        // A pane shorter than the toolbar and the rows below (the editor just
        // opened, before its dock grows) leaves the graphs no height rather
        // than a negative one, and the ruler below the toolbar.
        const int bottom = std::max(top, cy - kRowHeight - kRangeHeight - kRulerHeight - 9);
        return QRect(QPoint(0, top), QPoint(right - 1, bottom - 1));
    }
    return QRect(0, 0, cx, std::max(0, cy - kRowHeight - 10));
}

void CMFCTimelineToolsDialog::PlaceGraphs(const QRect& area) {
    if (!mMainGraph) return;
    if (mGraphMode == kChannelView && mEditMode) {
        // The third graph takes what the division leaves over: a height of 100 is split into 33,
        // 33 and 34, so no gap remains above the ruler.
        const int h = area.height();
        mWidgets[0]->setGeometry(area.left(), area.top(), area.width(), h / 3);
        mWidgets[1]->setGeometry(area.left(), area.top() + h / 3, area.width(), h / 3);
        mWidgets[2]->setGeometry(area.left(), area.top() + 2 * (h / 3), area.width(),
                                 h / 3 + h % 3);
    } else {
        mMainGraph->setGeometry(area);
        if (mGraphMode == kTracksView) mMainGraph->Graph().FitVisible();
    }
}

void CMFCTimelineToolsDialog::resizeEvent(QResizeEvent*) {
    // The setting is read again on each resize, and PlaceControls below relies on the fresh value.
    mScopeOn = mCore.DisplaySettings().GraphScope != 0;
    PlaceControls(width(), height());
}

// Places everything from top to bottom, with y as the running top edge. The spaces added here have
// to agree with those GraphArea subtracts, or the bottom row would leave the pane or overlap the
// graphs.
void CMFCTimelineToolsDialog::PlaceControls(int cx, int cy) {
    int y = 0;
    if (mEditMode) {
        const int toolbarHeight = mToolbar->isVisibleTo(this) ? mToolbar->sizeHint().height() : 0;
        mToolbar->setGeometry(0, 0, cx, toolbarHeight);
        y = toolbarHeight;
        if (mEditorOpen) {
            // The bar is shown or hidden before GraphArea is asked, because its width comes off
            // the graph area.
            UpdateLaneScrollBar();
            const QRect area = GraphArea();
            PlaceGraphs(area);
            if (mLaneScroll->isVisibleTo(this))
                mLaneScroll->setGeometry(cx - mLaneScroll->sizeHint().width(), area.top(),
                                         mLaneScroll->sizeHint().width(), area.height());
            y = area.bottom() + 1;
        }
        // The ruler gives up the lane bar's width so that it stays as wide as the graphs above it;
        // the range control below keeps the full width.
        int w = cx;
        if (mLaneScroll->isVisibleTo(this) && mGraphMode == kTracksView)
            w -= mLaneScroll->sizeHint().width();
        mRuler->setGeometry(0, y, w, kRulerHeight);
        y += kRulerHeight;
        mRange->setGeometry(0, y, cx, kRangeHeight);
    } else if (mScopeOn && mEditorOpen) {
        const QRect area(0, 0, cx, std::max(0, cy - kRowHeight - 10));
        PlaceGraphs(area);
        y = area.height();
    }
    // t is the top of the readout box and b that of the mode buttons. In live mode without the
    // scope, y becomes 11, t is 10 and b is 18.
    int t = 0;
    if (mEditMode) {
        y += kRangeHeight + 10;
        t = y - 1;
    } else if (mScopeOn) {
        y += 10;
        t = y;
    } else {
        y += 11;
        t = 10;
    }
    const int b = y + 7;
    auto place = [this](int id, int x, int top) {
        if (QWidget* w = Control(id)) w->move(x, top);
    };
    place(kLive, 10, b);
    place(kEdit, 63, b);
    // Inclusive corners again: the box is 190 pixels wide, from 510 to 699, and 40 high.
    mReadoutBox = QRect(QPoint(510, t), QPoint(700 - 1, t + 40 - 1));
    place(kTimecode, 535, t + 3);
    place(kFrameNumber, 575, t + 22);
    if (!mEditMode) {
        place(kTakeLabel, 140, y + 12);
        place(kTakeName, 180, y + 10);
        place(kNext, 365, b);
        place(kAgain, 428, b);
        place(kRecord, 730, y + 1);
        place(kDelayLabel, 770, y + 12);
        place(kDelay, 830, y + 10);
        if (mScopeOn) {
            QWidget* editor = Control(kEditor);
            // The button keeps 10 pixels from the right edge but stops at 890, so that it does not
            // slide over the delay controls. With a button width of 40, a pane of 1200 puts it at
            // 1150, and a pane of 900 at 890.
            place(kEditor, std::max(890, cx - editor->width() - 10), y + 10);
        }
    } else {
        const int xs[6] = {240, 275, 310, 345, 380, 415};
        const int ids[6] = {kFirst, kStepBack, kReverse, kPlay, kStepForward, kLast};
        for (int i = 0; i < 6; ++i) place(ids[i], xs[i], y + 6);
        place(kStart, 710, y + 2);
        place(kEnd, 710, y + 19);
        place(kLoop, 765, y + 8);
        place(kLock, 800, y + 8);
        place(kSpeed, 839, y + 12);
        QWidget* editor = Control(kEditor);
        place(kEditor, std::max(904, cx - editor->width() - 10), y + 6);
    }
    // Remembers the size the user gave the open editor; ApplyModeLayout and ShowEditor take the
    // editor's height from here.
    if (mEditorOpen && (mEditMode || mScopeOn) && height() > kEditHeight)
        mEditorRect = QRect(mapToGlobal(QPoint(0, 0)), size());
}

// Draws the rounded box behind the timecode and frame number, at the place PlaceControls worked
// out.
void CMFCTimelineToolsDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(mReadoutBox), 7, 7);
    QLinearGradient gradient(mReadoutBox.topLeft(), mReadoutBox.bottomLeft());
    gradient.setColorAt(0, QColor(255, 255, 222));
    gradient.setColorAt(0.5, QColor(255, 255, 222));
    // The stop just after the middle makes a hard edge: the colour drops at once to the darker
    // shade and then fades back to the light one at the bottom.
    gradient.setColorAt(0.5001, QColor(235, 235, 202));
    gradient.setColorAt(1, QColor(255, 255, 222));
    painter.fillPath(path, gradient);
    painter.setPen(QPen(QColor(42, 42, 42), 2));
    painter.drawPath(path);
}

void CMFCTimelineToolsDialog::keyPressEvent(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    // While one of the three text boxes has the focus, keys such as Delete and A belong to the
    // text and must not reach HandleKey.
    if (focus != mTakeName && focus != mStartBox && focus != mEndBox && HandleKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CMFCTimelineToolsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // The three text boxes keep every key: the box handles it and nothing is
    // passed on to the pane (the arrows a line edit ignores move no frame).
    if (watched == mTakeName || watched == mStartBox || watched == mEndBox) {
        // Calling event() directly goes past the event filters; sending the event again would
        // bring it back into this filter.
        watched->event(event);
        event->accept();
        return true;
    }
    // Elsewhere the pane's keys come before the control's own handling (the
    // speed list would take the arrows).
    return HandleKey(static_cast<QKeyEvent*>(event)->key()) || QWidget::eventFilter(watched, event);
}

// Returns true when the key is used up, which keeps the focused control from seeing it. Left and
// Right move by one frame, Down and Up by ten.
bool CMFCTimelineToolsDialog::HandleKey(int key) {
    TimeManager* time = mCore.TimeManager();
    switch (key) {
        case Qt::Key_Left:
            time->StepBackward(1);
            return true;
        case Qt::Key_Right:
            time->StepForward(1);
            return true;
        case Qt::Key_Down:
            time->StepBackward(10);
            return true;
        case Qt::Key_Up:
            time->StepForward(10);
            return true;
        case Qt::Key_Delete:
            // What Delete removes depends on the view: keys in the curve view, markers in the
            // tracks view. In the channel view nothing is removed, but the key still counts as
            // handled.
            if (mGraphMode == kCurveView) {
                DeleteSelectedKeys();
            } else if (mGraphMode == kTracksView) {
                RemoveSelectedMarkers();
            }
            return true;
        case Qt::Key_A:
            // Shows the whole frame range again and marks the parts to redraw.
            mView.viewFirst = mView.firstFrame;
            mView.viewLast = mView.lastFrame;
            ApplyViewRange();
            for (Flag flag : {kCaption, kRange, kRuler, kGraph, kGraphFull}) SetFlag(flag);
            return true;
        case Qt::Key_F:
            // Zooms to the selection if it covers at least two frames. Both ends count, so 100 to
            // 101 is enough and 100 to 100 is not; the key is used up either way.
            if (!mView.selection.IsEmpty() && mView.selection.last - mView.selection.first + 1 >= 2) {
                SetViewFirst(mView.selection.first);
                SetViewLast(mView.selection.last);
                // With the view locked to the centre, the current frame goes to the middle of the
                // selection: 100 to 201 gives 150, as the division rounds down.
                if (mLockToCentre) time->SetCurrentFrame((mView.selection.first + mView.selection.last) / 2, true);
                for (Flag flag : {kCaption, kRange, kRuler, kGraph, kGraphFull}) SetFlag(flag);
                // Works off the flags at once, whereas the A key leaves them for the next update.
                ProcessPendingUpdates(false);
            }
            return true;
        default:
            return false;
    }
}
