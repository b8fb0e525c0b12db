#pragma once

// CDXApp: the one interface through which the renderer reaches the
// application. The main window implements it; until it does, tests use a fake.
// Every call comes from the GUI thread. The slots keep the order in which the
// application declares them; the defaults are what an application that
// overrides nothing shows.

#include <QPoint>
#include <QString>

#include <memory>

class CDXEngine;
class CDXView;
class C3DView;
class CSelectTool;
class CTranslateTool;
class CRotateTool;
class CAssignTool;
class CDXTexture;
class CRenderable;
class QCursor;
namespace SkeletonSolver {
class CSkeleton;
}

// A mouse tool of the 3D views: a view passes it every mouse message that the
// view's camera does not take. flags are the key flags of the message
// (DXMouse.h), point the pointer in the view's client pixels.
class CDXMouseTool {
public:
    virtual ~CDXMouseTool() = default;
    // 1 select, 2 translate, 3 rotate, 4 assign markers to bones.
    virtual int ToolType() const = 0;
    virtual void OnMouseMove(CDXView* view, unsigned flags, QPoint point) = 0;
    virtual void OnButtonDown(CDXView* view, unsigned flags, QPoint point) = 0;
    virtual void OnButtonUp(CDXView* view, unsigned flags, QPoint point) = 0;
};

class CDXApp {
public:
    // Registers this object as the process-wide application (a second one
    // replaces the first).
    CDXApp();
    // Clears the process-wide pointer when it is this object.
    virtual ~CDXApp();

    CDXApp(const CDXApp&) = delete;
    CDXApp& operator=(const CDXApp&) = delete;

    // The process-wide application, or null.
    static CDXApp* Instance();

    // Folder of the program's resources, each file named by its decimal
    // resource id (the effect files 201 to 213, images). The default is the
    // resources compiled into the renderer (":/rcdata").
    virtual QString ResourceInstance();
    virtual int Spare2() { return 0; }
    virtual int Spare3() { return 0; }
    virtual void OnDeviceCreated(void* device) {}
    virtual void OnDeviceReset(void* device, bool ignored) {}
    virtual void OnDeviceLost() {}
    virtual void OnDeviceDestroyed() {}
    virtual int RenderableCount() { return 0; }
    virtual CRenderable* CreateRenderable(int index) { return nullptr; }
    virtual bool SelectionCenter(float point[3]) { return false; }
    virtual void BackgroundColor(float rgba[4]);
    virtual bool FogEffect(CDXView* view) { return false; }
    virtual bool ShowGrid(CDXView* view) { return true; }
    virtual void GridColor(float rgba[4]);
    virtual int GridSize() { return 10; }
    virtual bool RightHandedSystem() { return false; }
    virtual int MarkerGroupCount() { return 0; }
    virtual int MarkerCount(int group) { return 0; }
    virtual bool GetMarker(int group, int index, int* id, float position[3], float* size) { return false; }
    virtual void CameraGroupMarkerColor(float rgba[4], int group);
    virtual int SelectedMarkerCount() { return 0; }
    virtual bool GetSelectedMarker(int index, int* id, float position[3], float* size) { return false; }
    virtual bool MarkerGroupVisible(int group) { return true; }
    virtual bool ShowMarkerLabels() { return false; }
    virtual bool LabelSelectedOnly() { return true; }
    virtual bool MarkerLabel(bool selectedOnly, int index, char* buffer, int size) { return false; }
    virtual int Spare27() { return 0; }
    virtual int Spare28() { return 0; }
    virtual void Spare29() {}
    virtual int SkeletonCount() { return 0; }
    virtual SkeletonSolver::CSkeleton* GetSkeleton(int index) { return nullptr; }
    virtual int SelectedSkeletonCount() { return 0; }
    virtual SkeletonSolver::CSkeleton* GetSelectedSkeleton(int index) { return nullptr; }
    virtual int SelectedSkeletonMarkerCount() { return 0; }
    virtual bool CaptureVolumeBounds(float bounds[6], float rgba[4]) { return false; }
    virtual void CaptureVolumeDisplay(CRenderable* volume) {}
    virtual void DrawCoverageGrid(CRenderable* volume) {}
    virtual bool ShowLogo(CDXView* view) { return false; }
    virtual int LogoTextureId() { return 0; }
    virtual int LiveStatusTextureId() { return 0; }
    virtual int RecordingStatusTextureId() { return 0; }
    virtual int EditStatusTextureId() { return 0; }
    virtual int StatusImageState(CDXView* view) { return 0; }
    virtual float VideoOverlayFps() { return 30.0f; }
    virtual bool ShowsCameraVideo(CDXView* view) { return false; }
    virtual bool UpdateCameraVideoTexture(CDXView* view, int* width, int* height, CDXTexture** texture) {
        return false;
    }
    virtual bool UndistortVideoOverlay() { return false; }
    virtual bool MapCameraVideoVertices(CDXView* view, bool undistort, void* vertices, int count) {
        return false;
    }
    virtual void Select(int type, int part, int index, int element) {}
    virtual void Deselect(int type, int part, int index, int element) {}
    virtual bool IsSelected(int type, int part, int index, int element) { return false; }
    // Per-view hook after pass 0 of the renderables.
    virtual void Render(CDXEngine* engine, CDXView* view) {}
    // Per-view hook after the renderables' overlays.
    virtual void RenderOverlay(CDXEngine* engine, CDXView* view) {}
    virtual void DrawViewText(CDXEngine* engine, CDXView* view) {}
    // True with a colour when the view gets a 5-pixel frame (while recording).
    virtual bool ViewBorderColor(CDXView* view, float rgba[4]) { return false; }
    // Cursors of a pan drag, an orbit drag and a wheel zoom; with starting false
    // a non-null answer makes the camera restore the arrow.
    virtual const QCursor* PanCursor(C3DView* camera, bool starting) { return nullptr; }
    virtual const QCursor* RotateCursor(C3DView* camera, bool starting) { return nullptr; }
    virtual const QCursor* ZoomCursor(C3DView* camera, bool starting) { return nullptr; }
    virtual bool AxisRightHanded(int, int, int) { return false; }

    // The tool that gets the mouse messages the camera does not take: the
    // select tool at construction.
    CDXMouseTool* ActiveTool() const { return mActiveTool; }
    void SetActiveTool(CDXMouseTool* tool) { mActiveTool = tool; }

    // The four 3D tools, owned by the application.
    CSelectTool& SelectTool() { return *mSelectTool; }
    CTranslateTool& TranslateTool() { return *mTranslateTool; }
    CRotateTool& RotateTool() { return *mRotateTool; }
    CAssignTool& AssignTool() { return *mAssignTool; }
    // The viewport's "Move 3D Object" (1), "Rotate 3D Object" (2) and "Assign
    // Markers To Skeleton" (4): that tool becomes current, or the select tool
    // when it already is; the new tool is activated with the previous one.
    void SwitchTool(int kind);
    // "Global Axis" (1) and "Local Axis" (2): the current tool's axis mode.
    void SetToolAxisMode(int mode);

private:
    std::unique_ptr<CSelectTool> mSelectTool;
    std::unique_ptr<CTranslateTool> mTranslateTool;
    std::unique_ptr<CRotateTool> mRotateTool;
    std::unique_ptr<CAssignTool> mAssignTool;
    CDXMouseTool* mActiveTool = nullptr;
};
