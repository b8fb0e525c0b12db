#pragma once

// An application module: an additional feature (calibration, accuracy tool,
// coordinate tools, synchronisation, marker history, ...) that the application
// core calls at fixed points of every frame, of drawing and of the user
// interface. Every operation has a do-nothing default, so a module overrides
// only what it needs.
//
// Threads: OnFrameGroup, ProcessFrameMarkers, PostProcessFrameMarkers and
// OnFrame run on the frame-processing thread; the drawing, pane and settings
// operations and the notifications (OnApplicationRefresh ... OnCameraGroupsChanged)
// on the user-interface thread.

#include "app/core/FrameMarker.h"

namespace Core {
class cSerializer;
}
namespace CameraLibrary {
class Camera;
class Frame;
}  // namespace CameraLibrary

class cApplicationModule {
public:
    cApplicationModule() = default;
    virtual ~cApplicationModule() = default;
    cApplicationModule(const cApplicationModule&) = delete;
    cApplicationModule& operator=(const cApplicationModule&) = delete;

    virtual const char* Name() { return "Base Application Module"; }
    virtual const char* Version() { return "1.00"; }
    // The module's id, unique per kind; project files and cAppCore::ModuleByID use it.
    virtual int ModuleType() { return 0; }

    // A frame group of one camera group (groupIndex -1 when the group is not the
    // core's), before reconstruction. The frames stay the caller's.
    virtual void OnFrameGroup(int frameID, int groupIndex, int frameCount,
                              CameraLibrary::Frame** frames) {}
    // The frame's marker records; a module may change positions, IDs and sizes.
    virtual void ProcessFrameMarkers(cFrameMarkerList& markers) {}
    virtual void PostProcessFrameMarkers(cFrameMarkerList& markers) {}
    virtual void OnFrame(double frameTime, int frameNumber, cFrameMarkerList& markers) {}

    // Drawing: a camera view (frame may be null), the 3D view (through the
    // renderer's two hook arguments, or in OpenGL) and its overlays.
    virtual void DrawCameraView(CameraLibrary::Camera* camera, CameraLibrary::Frame* frame) {}
    virtual void Render3D(void* engine, void* view) {}
    virtual void DrawGL3D() {}
    virtual void RenderOverlay(void* engine, void* view) {}
    virtual void DrawGLOverlay(int width, int height) {}
    virtual double ProcessingTime() { return 0.0; }

    // The module's docking pane, read by the main window.
    virtual bool HasPane() { return false; }
    virtual bool ShowPaneAtStart() { return false; }
    virtual void* CreatePaneWindow(void* parent) { return nullptr; }
    virtual int PaneWidth() { return 0; }
    virtual int PaneHeight() { return 0; }
    virtual int MaxPaneWidth() { return 100000; }
    virtual int MaxPaneHeight() { return 100000; }

    virtual void SaveSettings(Core::cSerializer& serializer) {}
    virtual void LoadSettings(Core::cSerializer& serializer) {}
    // After a project was loaded.
    virtual void OnApplicationRefresh() {}
    // Every user-interface tick.
    virtual void UpdateUI() {}
    // After the settings were reset.
    virtual void OnSettingsReset() {}
    virtual void OnCamerasChanged() {}
    // A camera moved to another camera group.
    virtual void OnCameraGroupsChanged() {}
    // The marker history (type 2) forgets its trails: the 3-D view's marker
    // pick asks for it with "Selected History Only" on.
    virtual void ClearTrails() {}
};

// The pane sizes that the main window gives a module's pane.
struct cModulePaneSize {
    int width = 0;
    int height = 0;
    int minimumWidth = 0;
    int minimumHeight = 0;
    int maximumWidth = 0;
    int maximumHeight = 0;
};

// Initial size (PaneWidth x PaneHeight, or 260 x 400 when PaneWidth is not
// positive), smallest size (220 and 250 stand in for non-positive values) and
// largest size (the module's maxima, each capped at 10000).
cModulePaneSize ModulePaneSize(cApplicationModule& module);
