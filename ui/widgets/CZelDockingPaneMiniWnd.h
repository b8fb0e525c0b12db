#pragma once

// A floating frame of docked panes: a frameless tool window with a 5-pixel
// border (black, (60, 60, 60), two of (90, 90, 90), black from the outside
// in), a caption of its own below it, sizing from the border ring, moving
// from the caption, and a system menu whose Close item reads "&Hide". A frame
// that receives a hosted dialog has a plain 3-pixel black border and no
// caption. While the user moves or sizes it, the first 3D view inside is
// suspended; dropped by its caption over the main window's docking places,
// its panes dock again. Made by the docking pane manager; GUI thread only.

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QAction;
class QDockWidget;
class QMenu;
class QMouseEvent;
class QVBoxLayout;
class CZelDockingPaneCaption;
class CZelDockingPaneManager;

class CZelDockingPaneMiniWnd : public QWidget {
    Q_OBJECT
public:
    enum HitCode { Nowhere, Client, Caption, Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

    static constexpr int kBorder = 5;

    CZelDockingPaneMiniWnd(CZelDockingPaneManager& manager, QWidget* owner);
    ~CZelDockingPaneMiniWnd() override;

    // Places the frame at `rect` (global coordinates) without showing it.
    void Create(const QRect& rect);
    // Takes `pane` out of its main window into the frame.
    void AttachPane(QDockWidget& pane);
    // Gives `pane` back; the caller docks it.
    void DetachPane(QDockWidget& pane);
    // After panes came or went: title, Hide item, size within the panes'
    // limits, shown when hidden, repainted.
    void UpdateAfterPanesChanged();

    QList<QDockWidget*> Panes() const;
    bool HostsDialog() const { return mHostsDialog; }
    bool Themed() const { return mThemed; }
    // The border and caption around the client area.
    QMargins NonClientMargins() const;
    // What a point in frame coordinates is: a sizing edge or corner of the
    // 5-pixel ring, the client, the caption, or nowhere.
    HitCode HitTest(const QPoint& point) const;

    QMenu* SystemMenu() const { return mSystemMenu; }
    QAction* HideAction() const { return mHideAction; }
    CZelDockingPaneCaption* CaptionWidget() const { return mCaption; }
    bool InSizeMove() const { return mDrag != Nowhere; }

protected:
    // The start and end of a move or size: suspend and resume the first 3D
    // view among the frame's descendants.
    virtual void EnterSizeMove();
    virtual void ExitSizeMove();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Press(const QPoint& pos, const QPoint& global, Qt::MouseButton button);
    bool Move(const QPoint& pos, const QPoint& global);
    bool Release(const QPoint& global);
    void CallFirstView(bool suspend);
    void Relayout();

    CZelDockingPaneManager& mManager;
    bool mThemed;
    bool mHostsDialog = false;
    QList<QPointer<QDockWidget>> mPanes;
    CZelDockingPaneCaption* mCaption;
    QWidget* mClient;
    QVBoxLayout* mClientLayout;
    QMenu* mSystemMenu;
    QAction* mHideAction;
    HitCode mDrag = Nowhere;
    QPoint mPressGlobal;
    QRect mStartGeometry;
};
