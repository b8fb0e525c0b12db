/*
 * Stands in for the application behind the renderer: it answers the renderer's queries from plain
 * member data and records some of the calls in lists and counters. Queries with an index out of
 * range return null, zero or false, and most outputs are then left untouched. Selection lives in
 * two places: for type 7 in the flags of the skeletons, their bones and their track markers, and
 * for other types in a set of type and index pairs. Select, Deselect and IsSelected must agree on
 * that split.
 */
#include "tests/support/render/FakeDXApp.h"

#include "render/CDXEngine.h"
#include "render/CRVolume.h"
#include "skeleton/CSkeleton.h"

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
    // The call is logged before the hook runs, so whatever the hook adds to the list comes after
    // it.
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
    // An unknown group counts as empty, which GetMarker relies on.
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
    // MarkerCount gives 0 for an unknown group, so this one test also keeps the access to
    // markerGroups in range.
    if (index < 0 || index >= MarkerCount(group)) return false;
    return CopyMarker(markerGroups[group].markers[index], id, position, size);
}

void FakeDXApp::CameraGroupMarkerColor(float rgba[4], int group) {
    // Groups that the test has not set up get the base class's colour.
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
    // Without selectedOnly the labels come from the first marker group alone, and there may be
    // none.
    const std::vector<Marker>* list = selectedOnly ? &selectedMarkers
                                                   : (markerGroups.empty() ? nullptr : &markerGroups[0].markers);
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()) || size <= 0) return false;
    const std::string& label = (*list)[index].label;
    if (label.empty()) return false;
    // A label that does not fit is cut and still terminated: "Head" in a buffer of 4 becomes
    // "Hea".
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

// The caller keeps the texture and its size between calls. A new texture is made only when there
// is none or the image size has changed; otherwise the pixels are written into the old one.
// videoTextureUpdates counts every call, videoTexturesMade only the creations.
bool FakeDXApp::UpdateCameraVideoTexture(CDXView*, int* width, int* height, CDXTexture** texture) {
    ++videoTextureUpdates;
    if (videoImage.isNull()) return false;
    if (*texture == nullptr || *width != videoImage.width() || *height != videoImage.height()) {
        // The old texture is released before its pointer is overwritten. Should creation fail, the
        // pointer is null and the next call with an image tries again.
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

int FakeDXApp::SelectedSkeletonCount() {
    int count = 0;
    for (auto* skeleton : skeletons) count += skeleton && skeleton->selected;
    return count;
}

// The index counts selected skeletons only, because it is lowered just for those: with the first
// and third of three selected, index 1 gives the third.
SkeletonSolver::CSkeleton* FakeDXApp::GetSelectedSkeleton(int index) {
    for (auto* skeleton : skeletons)
        if (skeleton && skeleton->selected && index-- == 0) return skeleton;
    return nullptr;
}

// Goes by the markers' own flags and does not ask whether their skeleton is selected.
int FakeDXApp::SelectedSkeletonMarkerCount() {
    int count = 0;
    for (auto* skeleton : skeletons)
        if (skeleton)
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k) count += skeleton->trackMarkers[k]->selected;
    return count;
}

bool FakeDXApp::CaptureVolumeBounds(float bounds[6], float rgba[4]) {
    if (!hasVolume) return false;
    std::memcpy(bounds, volumeBounds, sizeof(volumeBounds));
    std::memcpy(rgba, volumeColour, sizeof(volumeColour));
    return true;
}

void FakeDXApp::CaptureVolumeDisplay(CRenderable* volume) {
    ++volumeDisplayCalls;
    // The call is counted above whatever the object is, but only a CRVolume has the coverage
    // members set here.
    auto* box = dynamic_cast<CRVolume*>(volume);
    if (box == nullptr) return;
    std::memcpy(box->CoverageColour, coverageColour, sizeof(coverageColour));
    box->CoverageShown = coverageShown;
}

void FakeDXApp::DrawCoverageGrid(CRenderable* volume) {
    ++coverageGridCalls;
    auto* box = dynamic_cast<CRVolume*>(volume);
    CDXEngine* engine = CDXEngine::Instance();
    if (box == nullptr || engine == nullptr) return;
    // Each voxel is drawn twice, faces with technique 23 and then the outline with technique 24.
    // The technique is chosen before its effect begins, and the world transform is set inside it.
    // The faces have 99% of the voxel's size, so a size of 2 gives faces of 1.98 within an outline
    // of 2.
    for (const Voxel& v : voxels) {
        engine->SetTechnique(23);
        engine->BeginEffect();
        engine->SetWorldTransform(box->World, true);
        box->DrawBoxFaces(v.centre[0], v.centre[1], v.centre[2], v.size[0] * 0.99f, v.size[1] * 0.99f,
                          v.size[2] * 0.99f, v.faces);
        engine->EndEffect();
        engine->SetTechnique(24);
        engine->BeginEffect();
        engine->SetWorldTransform(box->World, true);
        box->DrawBoxOutline(v.centre[0], v.centre[1], v.centre[2], v.size[0], v.size[1], v.size[2], v.faces);
        engine->EndEffect();
    }
}

// For type 7, index picks the skeleton, part 0 means a bone and part 1 a track marker, with
// element as its position. Other types keep only type and index. The call is logged before any
// check, so refused calls appear in the list too.
void FakeDXApp::Select(int type, int part, int index, int element) {
    selectionCalls.push_back("select " + std::to_string(type) + " " + std::to_string(part) + " " +
                             std::to_string(index) + " " + std::to_string(element));
    if (type != 7) {
        selection.insert({type, index});
        return;
    }
    if (index < 0 || index >= static_cast<int>(skeletons.size()) || skeletons[index] == nullptr) return;
    SkeletonSolver::CSkeleton& skeleton = *skeletons[index];
    // The skeleton is marked even when part or element matches nothing, so a part of -1 selects
    // the skeleton alone.
    skeleton.selected = true;
    if (part == 0 && element >= 0 && element < skeleton.bones.GetSize()) skeleton.bones[element]->selected = true;
    if (part == 1 && element >= 0 && element < skeleton.trackMarkers.GetSize())
        skeleton.trackMarkers[element]->selected = true;
}

// A negative index means everything of the type. For skeletons, a negative part covers both bones
// and track markers, while 0 or 1 limits the call to one kind.
void FakeDXApp::Deselect(int type, int part, int index, int element) {
    selectionCalls.push_back("deselect " + std::to_string(type) + " " + std::to_string(part) + " " +
                             std::to_string(index) + " " + std::to_string(element));
    if (type != 7) {
        if (index < 0) {
            // erase returns the iterator after the removed pair; stepping on from the removed one
            // would be invalid.
            for (auto it = selection.begin(); it != selection.end();)
                it = it->first == type ? selection.erase(it) : std::next(it);
        } else {
            selection.erase({type, index});
        }
        return;
    }
    for (int s = 0; s < static_cast<int>(skeletons.size()); ++s) {
        if (skeletons[s] == nullptr || (index >= 0 && s != index)) continue;
        SkeletonSolver::CSkeleton& skeleton = *skeletons[s];
        // With a negative index the element is ignored and all bones are cleared; otherwise only
        // the bone at element is. The track markers below follow the same rule.
        for (int j = 0; j < skeleton.bones.GetSize(); ++j)
            if (part <= 0 && (index < 0 || j == element)) skeleton.bones[j]->selected = false;
        for (int k = 0; k < skeleton.trackMarkers.GetSize(); ++k)
            if ((part < 0 || part == 1) && (index < 0 || k == element)) skeleton.trackMarkers[k]->selected = false;
        // The skeleton's flag is worked out again from its parts. If bone 5 and marker 1 are
        // selected, deselecting bone 5 leaves the skeleton selected through the marker;
        // deselecting the marker as well clears it. A skeleton selected without any part loses its
        // flag here.
        bool any = false;
        for (int j = 0; j < skeleton.bones.GetSize(); ++j) any |= skeleton.bones[j]->selected;
        for (int k = 0; k < skeleton.trackMarkers.GetSize(); ++k) any |= skeleton.trackMarkers[k]->selected;
        skeleton.selected = any;
    }
}

// For type 7 the answer is about one bone or track marker, not the skeleton's own flag, and any
// part other than 0 is looked up among the track markers.
bool FakeDXApp::IsSelected(int type, int part, int index, int element) {
    if (type != 7) return selection.count({type, index}) > 0;
    if (index < 0 || index >= static_cast<int>(skeletons.size()) || skeletons[index] == nullptr) return false;
    SkeletonSolver::CSkeleton& skeleton = *skeletons[index];
    if (part == 0) return element >= 0 && element < skeleton.bones.GetSize() && skeleton.bones[element]->selected;
    return element >= 0 && element < skeleton.trackMarkers.GetSize() && skeleton.trackMarkers[element]->selected;
}
