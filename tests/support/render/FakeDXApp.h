#pragma once

// FakeDXApp: the application as the renderer sees it, for the renderer's
// tests. Answers come from public fields; every callback the engine makes is
// appended to `calls` so that tests can check the calling protocol.

#include "render/CDXApp.h"

#include <QCursor>
#include <QImage>
#include <QString>

#include <functional>
#include <set>
#include <utility>
#include <string>
#include <vector>

class FakeDXApp : public CDXApp {
public:
    QString ResourceInstance() override { return resourceFolder; }
    void OnDeviceCreated(void*) override { calls.push_back("app created"); }
    void OnDeviceReset(void*, bool) override { calls.push_back("app reset"); }
    void OnDeviceLost() override { calls.push_back("app lost"); }
    void OnDeviceDestroyed() override { calls.push_back("app destroyed"); }
    int RenderableCount() override { return static_cast<int>(renderables.size()); }
    CRenderable* CreateRenderable(int index) override;
    bool SelectionCenter(float point[3]) override;
    void BackgroundColor(float rgba[4]) override;
    void Render(CDXEngine* engine, CDXView* view) override;
    void RenderOverlay(CDXEngine* engine, CDXView* view) override;
    bool ViewBorderColor(CDXView* view, float rgba[4]) override;
    const QCursor* PanCursor(C3DView*, bool starting) override;
    const QCursor* RotateCursor(C3DView*, bool starting) override;
    const QCursor* ZoomCursor(C3DView*, bool starting) override;
    bool ShowGrid(CDXView*) override { return showGrid; }
    void GridColor(float rgba[4]) override;
    int GridSize() override { return gridSize; }
    bool RightHandedSystem() override { return rightHanded; }
    bool ShowLogo(CDXView*) override { return showLogo; }
    bool FogEffect(CDXView*) override { return fog; }
    int StatusImageState(CDXView*) override { return statusState; }
    int MarkerGroupCount() override { return static_cast<int>(markerGroups.size()); }
    int MarkerCount(int group) override;
    bool GetMarker(int group, int index, int* id, float position[3], float* size) override;
    void CameraGroupMarkerColor(float rgba[4], int group) override;
    int SelectedMarkerCount() override { return static_cast<int>(selectedMarkers.size()); }
    bool GetSelectedMarker(int index, int* id, float position[3], float* size) override;
    bool MarkerGroupVisible(int group) override;
    bool ShowMarkerLabels() override { return showMarkerLabels; }
    bool LabelSelectedOnly() override { return labelSelectedOnly; }
    bool MarkerLabel(bool selectedOnly, int index, char* buffer, int size) override;
    int SkeletonCount() override { return static_cast<int>(skeletons.size()); }
    SkeletonSolver::CSkeleton* GetSkeleton(int index) override;
    int SelectedSkeletonCount() override;
    SkeletonSolver::CSkeleton* GetSelectedSkeleton(int index) override;
    int SelectedSkeletonMarkerCount() override;
    bool CaptureVolumeBounds(float bounds[6], float rgba[4]) override;
    void CaptureVolumeDisplay(CRenderable* volume) override;
    void DrawCoverageGrid(CRenderable* volume) override;
    void Select(int type, int part, int index, int element) override;
    void Deselect(int type, int part, int index, int element) override;
    bool IsSelected(int type, int part, int index, int element) override;
    float VideoOverlayFps() override { return videoRate; }
    bool ShowsCameraVideo(CDXView* view) override;
    bool UpdateCameraVideoTexture(CDXView* view, int* width, int* height, CDXTexture** texture) override;
    bool UndistortVideoOverlay() override { return undistortVideo; }
    bool MapCameraVideoVertices(CDXView* view, bool undistort, void* vertices, int count) override;

    QString resourceFolder = QStringLiteral(":/rcdata");
    // Factories of the renderables CreateRenderable hands out, by index; a
    // factory may answer null.
    std::vector<std::function<CRenderable*()>> renderables;
    float background[4] = {0, 0, 0, 1};
    bool border = false;
    float borderColour[4] = {1, 0, 0, 1};
    bool hasSelection = false;
    float selectionCentre[3] = {0, 0, 0};
    std::function<void(CDXEngine*, CDXView*)> renderHook;
    std::function<void(CDXEngine*, CDXView*)> overlayHook;
    bool giveCursors = false;
    QCursor cursor{Qt::CrossCursor};
    std::vector<std::string> calls;

    // Display settings of the grid.
    bool showGrid = true;
    float gridColour[4] = {1, 1, 1, 1};
    int gridSize = 10;
    bool rightHanded = false;
    // The logo option and the state badge (0 none, 1 live, 2 recording, 3 edit).
    bool showLogo = false;
    bool fog = false;
    int statusState = 0;

    // Markers by group, the selected markers and their labels (an empty label
    // cannot be fetched).
    struct Marker {
        int id = 0;
        float position[3] = {};
        float size = 0.014f;
        std::string label;
    };
    struct MarkerGroup {
        float colour[4] = {1, 1, 1, 1};
        bool visible = true;
        std::vector<Marker> markers;
    };
    std::vector<MarkerGroup> markerGroups;
    std::vector<Marker> selectedMarkers;
    bool showMarkerLabels = false;
    bool labelSelectedOnly = true;

    // The skeleton solver's skeletons (not owned; an entry may be null).
    std::vector<SkeletonSolver::CSkeleton*> skeletons;

    // Selection: items of the pick types 3 (markers), 6 (cameras) and 8
    // (rigid bodies) as (type, index); type 7 lives in the skeletons' own
    // flags (bones for part 0, skeleton markers for part 1), as the
    // application keeps it. Every Select and Deselect call is logged.
    std::set<std::pair<int, int>> selection;
    std::vector<std::string> selectionCalls;

    // Capture volume of camera group 0 (bounds x0, x1, y0, y1, z0, z1, z
    // already negated) and its coverage grid of voxels.
    bool hasVolume = false;
    float volumeBounds[6] = {};
    float volumeColour[4] = {0, 0.5f, 1, 0.15f};
    bool coverageShown = false;
    float coverageColour[4] = {1, 0.5f, 0, 0.6f};
    struct Voxel {
        float centre[3];
        float size[3];
        unsigned faces;
    };
    std::vector<Voxel> voxels;
    int volumeDisplayCalls = 0;
    int coverageGridCalls = 0;

    // Camera video: the views that show a camera's video, the camera's latest
    // grey image (one byte per pixel), the refresh rate, and what the video
    // calls did. The image is fitted to the view's height and centred; with
    // undistortion asked, the fake "lens" pulls every vertex 10 pixels left.
    std::vector<CDXView*> videoViews;
    QImage videoImage;
    float videoRate = 30.0f;
    bool undistortVideo = false;
    int videoTextureUpdates = 0;
    int videoTexturesMade = 0;
    std::vector<bool> videoUndistortAsked;
};
