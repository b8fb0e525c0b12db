#include "tests/support/render/FakeDXApp.h"

#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/DXVertexLayouts.h"

#include <algorithm>

#include <cstdio>
#include <cstring>

CRenderable* FakeDXApp::CreateRenderable(int index) {
    if (index < 0 || index >= static_cast<int>(renderables.size())) return nullptr;
    return renderables[index]();
}

bool FakeDXApp::SelectionCenter(float point[3]) {
    if (!hasSelection) return false;
    std::memcpy(point, selectionCentre, sizeof(selectionCentre));
    return true;
}

void FakeDXApp::BackgroundColor(float rgba[4]) { std::memcpy(rgba, background, sizeof(background)); }

void FakeDXApp::Render(CDXEngine* engine, CDXView* view) {
    calls.push_back("app render");
    if (renderHook) renderHook(engine, view);
}

void FakeDXApp::RenderOverlay(CDXEngine* engine, CDXView* view) {
    calls.push_back("app overlay");
    if (overlayHook) overlayHook(engine, view);
}

bool FakeDXApp::ViewBorderColor(CDXView*, float rgba[4]) {
    if (!border) return false;
    std::memcpy(rgba, borderColour, sizeof(borderColour));
    return true;
}

const QCursor* FakeDXApp::PanCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }
const QCursor* FakeDXApp::RotateCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }
const QCursor* FakeDXApp::ZoomCursor(C3DView*, bool) { return giveCursors ? &cursor : nullptr; }

void FakeDXApp::GridColor(float rgba[4]) { std::memcpy(rgba, gridColour, sizeof(gridColour)); }

int FakeDXApp::MarkerCount(int group) {
    if (group < 0 || group >= static_cast<int>(markerGroups.size())) return 0;
    return static_cast<int>(markerGroups[group].markers.size());
}

namespace {
bool CopyMarker(const FakeDXApp::Marker& marker, int* id, float position[3], float* size) {
    *id = marker.id;
    std::memcpy(position, marker.position, sizeof(marker.position));
    *size = marker.size;
    return true;
}
}  // namespace

bool FakeDXApp::GetMarker(int group, int index, int* id, float position[3], float* size) {
    if (index < 0 || index >= MarkerCount(group)) return false;
    return CopyMarker(markerGroups[group].markers[index], id, position, size);
}

void FakeDXApp::CameraGroupMarkerColor(float rgba[4], int group) {
    if (group < 0 || group >= static_cast<int>(markerGroups.size())) return CDXApp::CameraGroupMarkerColor(rgba, group);
    std::memcpy(rgba, markerGroups[group].colour, 4 * sizeof(float));
}

bool FakeDXApp::GetSelectedMarker(int index, int* id, float position[3], float* size) {
    if (index < 0 || index >= static_cast<int>(selectedMarkers.size())) return false;
    return CopyMarker(selectedMarkers[index], id, position, size);
}

bool FakeDXApp::MarkerGroupVisible(int group) {
    return group >= 0 && group < static_cast<int>(markerGroups.size()) && markerGroups[group].visible;
}

bool FakeDXApp::MarkerLabel(bool selectedOnly, int index, char* buffer, int size) {
    const std::vector<Marker>* list = selectedOnly ? &selectedMarkers
                                                   : (markerGroups.empty() ? nullptr : &markerGroups[0].markers);
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()) || size <= 0) return false;
    const std::string& label = (*list)[index].label;
    if (label.empty()) return false;
    std::snprintf(buffer, size, "%s", label.c_str());
    return true;
}

SkeletonSolver::CSkeleton* FakeDXApp::GetSkeleton(int index) {
    if (index < 0 || index >= static_cast<int>(skeletons.size())) return nullptr;
    return skeletons[index];
}

bool FakeDXApp::ShowsCameraVideo(CDXView* view) {
    return std::find(videoViews.begin(), videoViews.end(), view) != videoViews.end();
}

bool FakeDXApp::UpdateCameraVideoTexture(CDXView*, int* width, int* height, CDXTexture** texture) {
    ++videoTextureUpdates;
    if (videoImage.isNull()) return false;
    if (*texture == nullptr || *width != videoImage.width() || *height != videoImage.height()) {
        if (*texture) (*texture)->Release();
        *texture = CDXTexture::Create(videoImage.width(), videoImage.height(), 1, CDXTexture::Format::L8);
        if (*texture == nullptr) return false;
        ++videoTexturesMade;
        *width = videoImage.width();
        *height = videoImage.height();
    }
    return (*texture)->WriteLevel(0, videoImage);
}

bool FakeDXApp::MapCameraVideoVertices(CDXView* view, bool undistort, void* vertices, int count) {
    videoUndistortAsked.push_back(undistort);
    if (videoImage.isNull()) return false;
    const float scale = static_cast<float>(view->Height()) / videoImage.height();
    const float left = (view->Width() - videoImage.width() * scale) / 2;
    auto* v = static_cast<DXScreenQuadVertex*>(vertices);
    for (int i = 0; i < count; ++i) {
        v[i].x = left + v[i].u0 * videoImage.width() * scale - (undistort ? 10.0f : 0.0f);
        v[i].y = v[i].v0 * videoImage.height() * scale;
    }
    return true;
}
