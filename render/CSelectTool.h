#pragma once

// The mouse tools of the 3D views. A view offers every mouse message to its
// camera first and passes the rest to the application's current tool
// (CDXApp::ActiveTool):
//  - CSelectTool picks markers, cameras, rigid bodies, skeleton bones and
//    skeleton markers by a click or a rubber-band rectangle;
//  - CAssignTool adds the selected markers to the one selected bone as new
//    skeleton markers;
//  - CTranslateTool and CRotateTool (CModifyTool) show a gizmo at the selected
//    bones or skeleton markers and move or turn them by dragging a handle.
// The tools never draw (CRSelectTool draws the rubber band and the gizmo from
// their state) and keep no selection of their own: they read and change it
// through CDXApp and the skeletons. GUI thread only; the skeleton edits take
// each skeleton's lock themselves.
//
// Key flags are DXMouse.h's (left 0x0001, right 0x0002, Shift 0x0004, Ctrl
// 0x0008, middle 0x0010); points are client pixels. Pick types: 3 markers,
// 6 cameras, 7 skeletons (sub-item flag: 0 bones, 1 skeleton markers),
// 8 rigid bodies.

#include "render/CDXApp.h"

#include <QPoint>

class CDXView;

namespace SkeletonSolver {
class CSkeleton;
}

class CSelectTool : public CDXMouseTool {
public:
    // Tool kinds (ToolType).
    static constexpr int kSelect = 0;
    static constexpr int kTranslate = 1;
    static constexpr int kRotate = 2;
    static constexpr int kAssign = 4;
    // Axis modes.
    static constexpr int kGlobalAxes = 1;
    static constexpr int kLocalAxes = 2;

    CSelectTool() = default;
    ~CSelectTool() override = default;

    int ToolType() const override { return kSelect; }
    // With a button down in the tool's view, the current point follows.
    void OnMouseMove(CDXView* view, unsigned flags, QPoint point) override;
    // Captures the mouse for the view, which becomes the tool's view; start and
    // current point become the cursor.
    void OnButtonDown(CDXView* view, unsigned flags, QPoint point) override;
    // Releases the capture; in the tool's view selects from the start point to
    // the cursor; the start point then takes the current point.
    void OnButtonUp(CDXView* view, unsigned flags, QPoint point) override;

    // Picks in the view and changes the application's selection: a rectangle
    // when start and end are more than 5 pixels apart in both directions, else
    // a click at end. Without ctrl or shift the selection is cleared first;
    // shift adds, ctrl toggles the items hit. Passes in order markers, cameras,
    // rigid bodies, bones, skeleton markers, each only while the view's flag
    // for it is set; a click stops after the first pass that hits and asks
    // each renderable once. Returns the number of items hit.
    virtual int Select(CDXView* view, bool ctrl, bool shift, QPoint start, QPoint end);
    virtual void OnAxisModeChanged() {}
    virtual int ActiveHandle() const { return 0; }
    // Called when the tool becomes current, with the tool current before.
    virtual void Activate(CSelectTool* previous) {}

    int AxisMode() const { return mAxisMode; }
    // Stores a different mode and calls OnAxisModeChanged.
    void SetAxisMode(int mode);

    QPoint StartPoint;
    QPoint CurrentPoint;
    // Where the last button press happened; not owned.
    CDXView* View = nullptr;

protected:
    int mAxisMode = kLocalAxes;
};

class CAssignTool : public CSelectTool {
public:
    int ToolType() const override { return kAssign; }
    // Selects as the select tool; then, with exactly one selected skeleton
    // holding exactly one selected bone, adds every selected marker farther
    // than 5 mm from the bone's skeleton markers to the bone, numbered by
    // NextFreeMarkerNumber.
    int Select(CDXView* view, bool ctrl, bool shift, QPoint start, QPoint end) override;

    // The first of -1, -2, ... -32768 that no skeleton marker of the skeleton
    // carries (low 16 bits of its id as a signed number); 0 when none is free.
    static int NextFreeMarkerNumber(const SkeletonSolver::CSkeleton& skeleton);
};

class CModifyTool : public CSelectTool {
public:
    CModifyTool();

    // Hover (no left button): HitTest; drag (left button): the current point
    // follows and an active handle is dragged. Only in the tool's view.
    void OnMouseMove(CDXView* view, unsigned flags, QPoint point) override;
    // As the select tool; then an active handle begins an edit, else the
    // counts drop to 0 (the gizmo hides while a selection gesture runs).
    void OnButtonDown(CDXView* view, unsigned flags, QPoint point) override;
    // With an active handle ends the drag, else selects and counts again;
    // then rebuilds the gizmo frame.
    void OnButtonUp(CDXView* view, unsigned flags, QPoint point) override;
    // The gizmo frame at the selected skeleton markers (when any) or bones.
    void OnAxisModeChanged() override;
    int ActiveHandle() const override { return mActiveHandle; }
    // Takes over the previous tool's view and axis mode, counts and rebuilds.
    void Activate(CSelectTool* previous) override;

    // Sets the active handle to the one under the pixel (0 none).
    virtual void HitTest(CDXView* view, int x, int y) = 0;
    // Applies the drag from the start to the current point; false without an
    // active handle or a selection.
    virtual bool Drag(CDXView* view) = 0;
    // The selected bones (and each selected skeleton's root) or skeleton
    // markers remember their edit start.
    virtual void BeginEdit();
    // With an active handle the start point takes the current point.
    virtual void EndDrag();

    // The counts of selected skeleton markers and skeletons, from the application.
    void Count();
    // The gizmo's scaled frame: GizmoScale x GizmoFrame.
    void GizmoTransform(float out[16]) const;

    // Rotation rows are the gizmo's axes, the fourth row its origin (metres).
    float GizmoFrame[16];
    // Uniform scale written by the selection-tool renderable every frame.
    float GizmoScale[16];
    int SelectedMarkerCount = 0;
    int SelectedSkeletonCount = 0;

protected:
    // The gizmo stands at the bones of the selected skeleton markers (rotate)
    // rather than at the markers (translate).
    virtual bool CentresOnMarkerBones() const { return false; }
    // The ray of a pixel of the view.
    static void PixelRay(CDXView* view, QPoint pixel, float origin[3], float direction[3]);

    int mActiveHandle = 0;
};

class CTranslateTool : public CModifyTool {
public:
    int ToolType() const override { return kTranslate; }
    // Handles 1 to 3 the axes (two crossed strips each, 0.125 wide, to 1.0),
    // 4 to 6 the XY, YZ and XZ squares (0.4): the nearest hit to the eye
    // within 100 m, equal distances to the lower number.
    void HitTest(CDXView* view, int x, int y) override;
    // Bones: the first selected bone of each selected skeleton from its edit
    // start (global mode TranslateFromEditStart, local TranslateInWorld);
    // skeleton markers: MoveBy in the gizmo frame. A ray parallel to the axis
    // or plane dragged leaves the last displacement in place.
    bool Drag(CDXView* view) override;
};

class CRotateTool : public CModifyTool {
public:
    int ToolType() const override { return kRotate; }
    // Handles 1 to 3 the rings about X, Y and Z (radius 0.5): the ring hit
    // nearest to the eye, strictly nearer than the others, within 100 m.
    void HitTest(CDXView* view, int x, int y) override;
    // One turn per metre dragged along the ring's tangent at the hit point.
    bool Drag(CDXView* view) override;
    virtual bool Reserved() const { return false; }

    float RingHitPoint[3] = {};
    float RingTangent[3] = {};

protected:
    bool CentresOnMarkerBones() const override { return true; }
};
