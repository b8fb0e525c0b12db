#pragma once

// CDXViewWnd: the window of one 3D view of the scene: the renderer's OpenGL
// view window and its view joined, with what the renderer leaves to its host:
// the view type and the camera placement that goes with it, following a
// camera (with its lens) or a rigid body frame by frame, the user's mouse
// settings mapped onto the camera's navigation, Escape and Delete, the 3D
// context menu and the background shown until the first frame exists. Every
// viewport owns one; the skeleton dialog's preview uses one with the context
// menu and Delete switched off and a home view set.
//
// The window reads the core at every call and keeps only pointers to the
// followed camera or rigid body, which it compares with the core's lists
// (never dereferenced once they are gone). GUI thread only.

#include "render/CDXView.h"
#include "render/CDXViewWidget.h"

#include <QString>

#include <functional>
#include <memory>

class cAppCore;
class cTrackable;
class CContextMenu;
class TrackerCamera;

// What a view window asks of the window that hosts it (the main window). An
// empty member means the host offers nothing there: a question counts as
// answered No, a menu is not shown, a builder adds nothing.
// The rigid bodies the core's trackable engine holds (0 without an engine).
int RigidBodyCount(const cAppCore& core);

struct CDXViewHost {
    // A Yes/No question with the question icon; answers 6 for Yes.
    std::function<int(const QString& text, const QString& caption)> askYesNo;
    // Takes the filled menu, keeps it and shows it at its position.
    std::function<void(std::unique_ptr<CContextMenu> menu)> showContextMenu;
    // The main window's parts of the 3D context menu.
    std::function<void(CContextMenu& menu)> addLabelMarkerMenu;
    std::function<void(CContextMenu& menu, int rigidBodyIndex)> addSelectedRigidBodyMenu;
    std::function<void(CContextMenu& menu, TrackerCamera& camera)> buildCameraContextMenu;
    std::function<void(CContextMenu& menu, QWidget* viewport)> addViewAndReconstructionMenu;
    // True when the host runs command id: the window's own items (pivot,
    // create, club, clear selection, skeletons, "View From Trefoil") are
    // enabled only then.
    std::function<bool(int id)> handlesCommand;
};

class CDXViewWnd : public CDXViewWidget, public CDXView {
    Q_OBJECT
public:
    // View types (the viewport's captions name them).
    enum ViewType {
        kPerspective = 0,
        kTop = 3,
        kLeft = 4,
        kRight = 5,
        kBottom = 6,
        kFront = 7,
        kBack = 8,
        kCameraPreview = 11,
        kCamera = 12,
        kTrefoil = 13,
        kRigidBody = 14,
    };

    CDXViewWnd(cAppCore& core, CDXViewHost host = {}, QWidget* parent = nullptr);
    ~CDXViewWnd() override;

    cAppCore& Core() const { return mCore; }
    CDXViewHost& Host() { return mHost; }

    // Binds the view to this window at its current size (once the window has
    // an OpenGL context); false when the engine is not ready or the
    // framebuffer cannot be made.
    bool BindView();
    bool IsBound() const { return mBound; }

    // Places the camera for a view type (the same type again changes
    // nothing); rebuilds the matrices.
    void ApplyViewType(int type);
    int ViewType() const { return mViewType; }
    // Before every frame of the view: drops a followed object that is gone,
    // places the camera of a camera or rigid-body view.
    void UpdateCamera() override;
    void SetFrameComplete(bool complete) override;
    // The core's mouse settings onto the camera's roles and speeds.
    void SyncMouseSettings();

    // The followed objects (not owned; only compared with the core's lists).
    TrackerCamera* FollowedCamera() const { return mFollowedCamera; }
    void SetFollowedCamera(TrackerCamera* camera) { mFollowedCamera = camera; }
    cTrackable* FollowedRigidBody() const { return mFollowedRigidBody; }
    void SetFollowedRigidBody(cTrackable* body) { mFollowedRigidBody = body; }

    // The 3D context menu at a point of the window (client pixels).
    void ShowViewContextMenu(QPoint clientPoint);
    // Builds it without showing it (the tests read it).
    std::unique_ptr<CContextMenu> BuildViewContextMenu(QPoint clientPoint);
    void AddCameraMenu(CContextMenu& menu, int cameraIndex);

    // Escape (home view) and Delete (questions, then removals).
    void OnKeyDown(int key);

    bool ContextMenuEnabled = true;
    bool DeferViewCreation = false;
    bool EraseBackground = true;
    bool HomeViewSet = false;
    float HomeEye[3] = {};
    float HomeTarget[3] = {};
    float HomeUp[3] = {};
    bool DeleteKeyEnabled = true;
    // The followed-camera or rigid-body view fixes the camera: the host shows
    // its locked cursor.
    bool CameraLocked = false;
    // With it, the marker and rigid-body sets leave out what is too near the
    // eye (renderer).
    bool ObjectView() const { return EyeAttached; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void RebuildMatrices();
    void PlaceAtCamera(const TrackerCamera& camera);
    void PlaceAtRigidBody(const cTrackable& body);
    bool CameraStillExists() const;
    bool RigidBodyStillExists() const;
    int PickCamera(QPoint clientPoint);
    bool Handled(int id) const { return mHost.handlesCommand && mHost.handlesCommand(id); }
    void DeleteSelection();

    cAppCore& mCore;
    CDXViewHost mHost;
    int mViewType = kPerspective;
    TrackerCamera* mFollowedCamera = nullptr;
    cTrackable* mFollowedRigidBody = nullptr;
    bool mBound = false;
};
