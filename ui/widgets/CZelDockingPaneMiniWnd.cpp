/*
 * Hosts one or more dock panes in a floating tool window that either draws its own frame or, when
 * the manager is not themed, leaves framing to the window system. AttachPane and DetachPane only
 * change the pane list and the layout, so UpdateAfterPanesChanged has to follow them to bring the
 * title, size limits and visibility up to date. Mouse input reaches Press, Move and Release
 * directly or through the event filter on the caption, and HitTest decides what a press starts. A
 * drag is in progress while mDrag is not Nowhere, and that state brackets the suspension of the
 * first view inside.
 */
#include "ui/widgets/CZelDockingPaneMiniWnd.h"

#include "ui/widgets/CZelDockingPaneCaption.h"
#include "ui/widgets/CZelDockingPaneManager.h"
#include "ui/widgets/CZelSuspendableView.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Starting point for the largest size and cap for both limits, so adding the frame's margins to a
// huge pane maximum still ends at 32000.
constexpr int kMaximumExtent = 32000;
// The caption rows the border painting leaves alone above the client area.
constexpr int kCaptionRows = 28;

// Depth-first search in child order: a child is tested before its own descendants, and the root
// itself is not tested. Returns null when there is no such view.
CZelSuspendableView* FirstView(QWidget& root) {
    for (QObject* child : root.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget) continue;
        if (auto* view = dynamic_cast<CZelSuspendableView*>(widget)) return view;
        if (CZelSuspendableView* view = FirstView(*widget)) return view;
    }
    return nullptr;
}

}  // namespace

// The base class is built before mThemed, so the window flags ask the manager again instead of
// reading the member. mClientLayout takes mClient as its parent, which relies on mClient being
// declared first.
CZelDockingPaneMiniWnd::CZelDockingPaneMiniWnd(CZelDockingPaneManager& manager, QWidget* owner)
    : QWidget(owner, manager.ThemedFloatingFrames() ? Qt::Tool | Qt::FramelessWindowHint : Qt::Tool),
      mManager(manager),
      mThemed(manager.ThemedFloatingFrames()),
      mCaption(new CZelDockingPaneCaption(manager, this)),
      mClient(new QWidget(this)),
      mClientLayout(new QVBoxLayout(mClient)),
      mSystemMenu(new QMenu(this)) {
    // Closing only hides the frame; the object and its panes stay alive until the owner deletes
    // them.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without tracking, moves with no button held would not arrive and Move could not show the
    // sizing cursors.
    setMouseTracking(true);
    mClientLayout->setContentsMargins(0, 0, 0, 0);
    mClientLayout->setSpacing(0);
    mCaption->setMouseTracking(true);
    // The caption is a child widget lying over the frame, so it gets the mouse events there first;
    // the filter passes them to the frame's own drag code.
    mCaption->installEventFilter(this);
    mCaption->setVisible(mThemed);
    // The system menu: no Minimize, Maximize or Restore; Close reads "&Hide".
    mHideAction = mSystemMenu->addAction(tr("&Hide"));
    connect(mHideAction, &QAction::triggered, this, &QWidget::hide);
    // The button goes through the action rather than calling hide(), so a disabled Hide item also
    // disables the button's effect.
    connect(mCaption->CloseButton(), &QAbstractButton::clicked, mHideAction, &QAction::trigger);
}

// Ends a drag that is still running, so the view is not left suspended. The child widgets still
// exist here, because QWidget deletes them after this body has run.
CZelDockingPaneMiniWnd::~CZelDockingPaneMiniWnd() {
    if (InSizeMove()) ExitSizeMove();
}

void CZelDockingPaneMiniWnd::Create(const QRect& rect) {
    setWindowTitle(QStringLiteral("CZelDockingPaneMiniWnd"));
    setGeometry(rect);
    // A hidden widget gets its resize event only when shown, so the children are placed
    // explicitly.
    Relayout();
}

void CZelDockingPaneMiniWnd::AttachPane(QDockWidget& pane) {
    // The flag stays set for the life of the frame; DetachPane does not clear it.
    if (CZelDockingPaneManager::HostsDialog(pane)) mHostsDialog = true;
    mCaption->setVisible(mThemed && !mHostsDialog);
    // The list holds guarded pointers: a pane deleted elsewhere becomes null and Panes() skips it.
    mPanes.append(&pane);
    mClientLayout->addWidget(&pane);
    pane.show();
    Relayout();
}

// Removing a widget from a layout does not change its parent, so the pane remains a child of
// mClient until the caller docks it.
void CZelDockingPaneMiniWnd::DetachPane(QDockWidget& pane) {
    mPanes.removeAll(&pane);
    mClientLayout->removeWidget(&pane);
}

// Returns a separate list, so callers can loop over it while docking removes panes from mPanes.
QList<QDockWidget*> CZelDockingPaneMiniWnd::Panes() const {
    QList<QDockWidget*> panes;
    for (const QPointer<QDockWidget>& pane : mPanes) {
        if (pane) panes.append(pane);
    }
    return panes;
}

void CZelDockingPaneMiniWnd::UpdateAfterPanesChanged() {
    if (!isEnabled()) return;
    const QList<QDockWidget*> panes = Panes();
    if (!panes.isEmpty()) setWindowTitle(panes.first()->windowTitle());
    // One closable pane is enough to allow hiding the whole frame. With no panes the result is
    // false and Hide is disabled.
    const bool closable = std::any_of(panes.begin(), panes.end(), [](const QDockWidget* pane) {
        return CZelDockingPaneManager::IsPaneClosable(*pane);
    });
    mHideAction->setEnabled(closable);
    mCaption->CloseButton()->setVisible(closable);
    if (mThemed) {
        // The frame's size stays within its panes' limits.
        QSize least(0, 0);
        QSize most(kMaximumExtent, kMaximumExtent);
        for (const QDockWidget* pane : panes) {
            // A widget without a size hint reports an invalid (-1, -1); starting from zero and
            // only expanding keeps that out of the limit.
            least = least.expandedTo(pane->minimumSizeHint().expandedTo(pane->minimumSize()));
            most = most.boundedTo(pane->maximumSize());
        }
        const QMargins nc = NonClientMargins();
        const QSize extra(nc.left() + nc.right(), nc.top() + nc.bottom());
        // With a 28-pixel caption the margins add 10 by 38, so a pane minimum of 200 by 100 gives
        // a frame minimum of 210 by 138.
        const QSize low = (least + extra).boundedTo(QSize(kMaximumExtent, kMaximumExtent));
        // When panes contradict each other the minimum wins: the upper limit is never below the
        // lower one.
        const QSize high = (most + extra).boundedTo(QSize(kMaximumExtent, kMaximumExtent)).expandedTo(low);
        setMinimumSize(low);
        setMaximumSize(high);
        resize(size().expandedTo(low).boundedTo(high));
    }
    if (isHidden()) {
        // Keeps the keyboard focus where it is when the frame appears.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
    }
    Relayout();
    update();
}

// A 28-pixel caption gives margins of 5, 33, 5 and 5; a hosted dialog gives 5 on each side. An
// unthemed frame has none, so its client fills the widget.
QMargins CZelDockingPaneMiniWnd::NonClientMargins() const {
    if (!mThemed) return QMargins();
    const int caption = mHostsDialog ? 0 : mManager.Theme()->CaptionHeight();
    return QMargins(kBorder, kBorder + caption, kBorder, kBorder);
}

CZelDockingPaneMiniWnd::HitCode CZelDockingPaneMiniWnd::HitTest(const QPoint& p) const {
    if (!rect().contains(p)) return Nowhere;
    if (!mThemed) return Client;
    const bool left = p.x() < kBorder;
    const bool right = p.x() >= width() - kBorder;
    const bool top = p.y() < kBorder;
    const bool bottom = p.y() >= height() - kBorder;
    // Corners come before edges because a corner point also satisfies both edge tests. In a 300 by
    // 200 frame, (2, 2) is TopLeft, (150, 2) is Top and (296, 100) is Right.
    if (top && left) return TopLeft;
    if (top && right) return TopRight;
    if (bottom && left) return BottomLeft;
    if (bottom && right) return BottomRight;
    if (top) return Top;
    if (bottom) return Bottom;
    if (left) return Left;
    if (right) return Right;
    if (rect().marginsRemoved(NonClientMargins()).contains(p)) return Client;
    // With a 28-pixel caption, rows 5 to 31 are Caption. A frame hosting a dialog does not get
    // here, since its client fills everything inside the ring.
    return p.y() < mManager.Theme()->CaptionHeight() + 4 ? Caption : Nowhere;
}

void CZelDockingPaneMiniWnd::Relayout() {
    const QMargins nc = NonClientMargins();
    mClient->setGeometry(rect().marginsRemoved(nc));
    if (mThemed && !mHostsDialog) {
        mCaption->setGeometry(kBorder, kBorder, width() - 2 * kBorder, mManager.Theme()->CaptionHeight());
    }
}

void CZelDockingPaneMiniWnd::resizeEvent(QResizeEvent*) { Relayout(); }

void CZelDockingPaneMiniWnd::paintEvent(QPaintEvent*) {
    if (!mThemed) return;
    QPainter painter(this);
    const QRect r = rect();
    mManager.Theme()->DrawFloatingFrame(painter, r, mHostsDialog, windowTitle(), isActiveWindow());
    if (mHostsDialog) {
        // Inside the plain black border, the pane colour up to the client.
        const QRect inner = r.adjusted(3, 3, -3, -3);
        QPainterPath rest;
        rest.addRect(inner);
        QPainterPath client;
        client.addRect(r.marginsRemoved(NonClientMargins()));
        // The clip leaves only the band between the 3-pixel border and the client, which starts at
        // 5 pixels, so two pixels on each side are filled.
        painter.setClipPath(rest.subtracted(client));
        ZelPaint::Fill(painter, inner, ZelColors::PaneBackground);
        return;
    }
    // The border ring over the non-client area, leaving the caption rows above
    // the client to the caption band.
    QRect keep = r.marginsRemoved(NonClientMargins());
    // With a 28-pixel caption the client starts at row 33, so the kept area starts at row 5 and
    // the ring is 5 pixels wide on all sides.
    keep.setTop(keep.top() - kCaptionRows);
    QPainterPath ring;
    ring.addRect(r);
    QPainterPath kept;
    kept.addRect(keep);
    painter.setClipPath(ring.subtracted(kept));
    // Each fill covers the inside of the one before. From the outside in, column 0 stays black, 1
    // dark, 2 and 3 light, and 4 black; the clip protects what lies further in.
    ZelPaint::Fill(painter, r, ZelColors::Black);
    ZelPaint::Fill(painter, r.adjusted(1, 1, -1, -1), ZelColors::FloatRingDark);
    ZelPaint::Fill(painter, r.adjusted(2, 2, -2, -2), ZelColors::FloatRingLight);
    ZelPaint::Fill(painter, r.adjusted(4, 4, -4, -4), ZelColors::Black);
}

void CZelDockingPaneMiniWnd::EnterSizeMove() { CallFirstView(true); }

void CZelDockingPaneMiniWnd::ExitSizeMove() { CallFirstView(false); }

// The view is searched for anew on each call, so the panes must stay in place between suspend and
// resume or another view would be resumed.
void CZelDockingPaneMiniWnd::CallFirstView(bool suspend) {
    if (CZelSuspendableView* view = FirstView(*this)) {
        if (suspend) view->Suspend();
        else view->Resume();
    }
}

bool CZelDockingPaneMiniWnd::Press(const QPoint& pos, const QPoint& global, Qt::MouseButton button) {
    const HitCode code = HitTest(pos);
    if (button == Qt::RightButton && code == Caption) {
        mSystemMenu->popup(global);
        return true;
    }
    // False hands the event on to the default handling. A second left press during a drag is
    // refused, so the start values are kept.
    if (button != Qt::LeftButton || code == Client || code == Nowhere || InSizeMove()) return false;
    mDrag = code;
    // Global coordinates are used because the frame moves under the pointer, which would shift
    // frame coordinates during the drag.
    mPressGlobal = global;
    mStartGeometry = geometry();
    EnterSizeMove();
    return true;
}

bool CZelDockingPaneMiniWnd::Move(const QPoint& pos, const QPoint& global) {
    if (!InSizeMove()) {
        // Indexed by HitCode, so the entries must follow the order of that enum and a new code
        // needs an entry here.
        static const Qt::CursorShape shapes[] = {
            Qt::ArrowCursor,     Qt::ArrowCursor,     Qt::ArrowCursor,     Qt::SizeHorCursor,
            Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
            Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
        setCursor(shapes[HitTest(pos)]);
        return false;
    }
    // Measured from the press and applied to the starting geometry, so rounding and clamping do
    // not add up over many moves.
    const QPoint delta = global - mPressGlobal;
    if (mDrag == Caption) {
        move(mStartGeometry.topLeft() + delta);
        return true;
    }
    QRect g = mStartGeometry;
    const QSize low = minimumSize();
    const QSize high = maximumSize();
    // std::clamp is undefined when the upper bound is below the lower one, hence the std::max.
    auto clampSpan = [](int span, int lo, int hi) { return std::clamp(span, lo, std::max(lo, hi)); };
    if (mDrag == Left || mDrag == TopLeft || mDrag == BottomLeft) {
        const int w = clampSpan(mStartGeometry.width() - delta.x(), low.width(), high.width());
        // Keeps the right edge fixed. From left 100 and width 300, right() is 399; dragging by +50
        // gives width 250 and left 150. With a minimum width of 280 the left edge stops at 120.
        g.setLeft(mStartGeometry.right() + 1 - w);
    }
    if (mDrag == Right || mDrag == TopRight || mDrag == BottomRight) {
        g.setWidth(clampSpan(mStartGeometry.width() + delta.x(), low.width(), high.width()));
    }
    if (mDrag == Top || mDrag == TopLeft || mDrag == TopRight) {
        const int h = clampSpan(mStartGeometry.height() - delta.y(), low.height(), high.height());
        // The same for the top edge with the bottom fixed. A corner drag passes through one
        // horizontal and one vertical block.
        g.setTop(mStartGeometry.bottom() + 1 - h);
    }
    if (mDrag == Bottom || mDrag == BottomLeft || mDrag == BottomRight) {
        g.setHeight(clampSpan(mStartGeometry.height() + delta.y(), low.height(), high.height()));
    }
    setGeometry(g);
    return true;
}

bool CZelDockingPaneMiniWnd::Release(const QPoint& global) {
    if (!InSizeMove()) return false;
    // Read before mDrag is reset. Only a drag by the caption can dock the panes; sizing does not.
    const bool moved = mDrag == Caption;
    mDrag = Nowhere;
    // Runs before docking, while the suspended view is still inside this frame and can be found
    // again.
    ExitSizeMove();
    // Dropped over the main window's docking places: the panes dock again
    // (the frame goes with the last one).
    if (moved && mManager.IsDockingPlace(global)) {
        const QList<QDockWidget*> panes = Panes();
        for (QDockWidget* pane : panes) mManager.DockPane(*pane);
    }
    return true;
}

void CZelDockingPaneMiniWnd::mousePressEvent(QMouseEvent* event) {
    if (!Press(event->position().toPoint(), event->globalPosition().toPoint(), event->button())) {
        QWidget::mousePressEvent(event);
    }
}

void CZelDockingPaneMiniWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!Move(event->position().toPoint(), event->globalPosition().toPoint())) QWidget::mouseMoveEvent(event);
}

void CZelDockingPaneMiniWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (!Release(event->globalPosition().toPoint())) QWidget::mouseReleaseEvent(event);
}

void CZelDockingPaneMiniWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    const QList<QDockWidget*> panes = Panes();
    // The pane list was taken beforehand because docking changes mPanes, and the handler returns
    // without touching the frame again.
    if (event->button() == Qt::LeftButton && HitTest(event->position().toPoint()) == Caption && !panes.isEmpty()) {
        // Docks the frame's panes again; the frame goes with the last one.
        for (QDockWidget* pane : panes) mManager.DockPane(*pane);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool CZelDockingPaneMiniWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mCaption) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The handlers expect frame coordinates: with the caption at (5, 5), its point (10, 4)
            // becomes (15, 9).
            const QPoint pos = mCaption->mapTo(this, mouse->position().toPoint());
            const QPoint global = mouse->globalPosition().toPoint();
            // A false result lets the caption handle the event itself.
            if (event->type() == QEvent::MouseButtonPress) return Press(pos, global, mouse->button());
            if (event->type() == QEvent::MouseMove) return Move(pos, global);
            if (event->type() == QEvent::MouseButtonRelease) return Release(global);
            // The double-click handler reads the position from the event, so it needs a new one
            // carrying frame coordinates.
            QMouseEvent mapped(QEvent::MouseButtonDblClick, QPointF(pos), mouse->globalPosition(), mouse->button(),
                               mouse->buttons(), mouse->modifiers());
            mouseDoubleClickEvent(&mapped);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
