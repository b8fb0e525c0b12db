#pragma once

// CDXViewPort: one viewport of the main window: its toolbar above two
// windows that share one rectangle, the 3D view window and the camera
// window (the grid of 2D camera images), exactly one of them shown, chosen
// by the view type. It owns its toolbar and pop-ups (fixed 3D views, view
// from a camera or a rigid body, visual aids, information, zoom), keeps the
// mask-drawing mode of the camera window and frames the scene. It draws
// nothing itself: the main window's update tick renders the views.
// GUI thread only.

#include "ui/view/CDXViewWnd.h"

#include <QWidget>

#include <memory>

class CContextMenu;
class CZelToolbar;
class QDockWidget;

class CDXViewPort : public QWidget {
    Q_OBJECT
public:
    // Toolbar commands, in order.
    static constexpr int kFirstButton = 282;
    static constexpr int kLastButton = 306;

    CDXViewPort(cAppCore& core, CDXViewHost host = {}, QWidget* parent = nullptr);
    ~CDXViewPort() override;

    CDXViewWnd* ViewWindow() const { return mView; }
    // The camera window (a plain window until the camera views give theirs).
    QWidget* CameraWindow() const { return mCameraWindow; }
    // Replaces the camera window; the viewport owns the new one.
    void SetCameraWindow(QWidget* window);
    CZelToolbar* Toolbar() const { return mToolbar; }
    // The docking pane that hosts the viewport (its title follows the caption).
    void SetDockingPane(QDockWidget* pane) { mPane = pane; }

    void SetViewType(int type);
    int ViewType() const { return mView->ViewType(); }
    bool Is3DViewShown() const { return mView->ViewType() != CDXViewWnd::kCameraPreview; }
    // The caption of the current view type (the table's texts).
    QString Caption() const;
    void UpdateCaption();
    void ShowToolbar(bool shown);
    bool ToolbarShown() const { return mToolbarShown; }
    // The caption strip (the main window's view): a 28-pixel band at the top
    // with the caption, a 1-pixel frame at the sides and a 2-pixel one below;
    // the toolbar and the windows lie inside it. Off for a new viewport.
    void SetCaptionStrip(bool on);
    bool CaptionStrip() const { return mCaptionStrip; }
    // The area inside the caption strip's frame (the whole viewport without it).
    QRect ClientArea() const;
    void SetToolbarButtonChecked(int id, bool checked);
    void SetToolbarButtonVisible(int id, bool visible);
    bool IsToolbarButtonChecked(int id) const;
    bool IsToolbarButtonVisible(int id) const;

    void ViewFromCamera(TrackerCamera* camera);
    void ViewFromRigidBody(cTrackable* body);
    // Moves the 3D camera so that the cameras (with include cameras) or the
    // tracked assets fill the view, with at least the box of half-width w
    // and height h.
    void FrameScene(bool includeCameras, bool ignored, bool includeAssets, int w, int h);

    int MaskMode() const { return mMaskMode; }
    void SetMaskMode(int mode);

    // A toolbar button or a command of the viewport's pop-ups.
    void OnCommand(int id);
    // The pop-ups of the toolbar buttons 283, 284, 285, 299, 305 and 306.
    std::unique_ptr<CContextMenu> BuildPopup(int button);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildToolbar();
    void LayoutWindows();
    void ShowPopup(int button);
    void SetCheckedTools();

    cAppCore& mCore;
    CDXViewHost mHost;
    CZelToolbar* mToolbar = nullptr;
    CDXViewWnd* mView = nullptr;
    QWidget* mCameraWindow = nullptr;
    QDockWidget* mPane = nullptr;
    bool mToolbarShown = true;
    bool mCaptionStrip = false;
    int mMaskMode = 0;
};

// A viewport's pop-up item that makes the view follow a camera (kind 0) or a
// rigid body (kind 1), found again by index when it is chosen.
class cViewportViewButton : public QAction {
    Q_OBJECT
public:
    cViewportViewButton(const QString& caption, QObject* parent);
    void SetOwner(CDXViewPort* owner) { mOwner = owner; }
    void SetTarget(int kind, int index) {
        mKind = kind;
        mIndex = index;
    }
    int Kind() const { return mKind; }
    int Index() const { return mIndex; }
    // Looks the object up in the core; an index that no longer resolves does
    // nothing.
    void OnExecute();

private:
    CDXViewPort* mOwner = nullptr;
    int mKind = 0;
    int mIndex = -1;
};
