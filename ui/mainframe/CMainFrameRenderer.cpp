// The main window's answers to the renderer: the renderables of the 3D views,
// the markers, cameras and rigid bodies of the core, the display options and
// the selection hooks of the mouse tools. Everything is read from the core at
// each call; nothing is cached here.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "app/takes/cTimeline.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CRCameraSet.h"
#include "render/CRGrid.h"
#include "render/CRLogo.h"
#include "render/CRMarkerSet.h"
#include "render/CRRay.h"
#include "render/CRSelectTool.h"
#include "render/CRSkeletonSet.h"
#include "render/CRSkyDome.h"
#include "render/CRTrackableSet.h"
#include "render/CRVideo.h"
#include "render/CRVolume.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "ui/mainframe/CMainFrame.h"
#include "app/core/cApplicationModule.h"
#include "camera/Camera.h"
#include "render/CDXEngine.h"
#include "render/CDXFont.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "reconstruction/CCameraParam.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/view/CDXViewWnd.h"
#include "ui/view/ViewCursors.h"

#include <QMoveEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Pick types of the selection hooks.
constexpr int kPickMarker = 3;
constexpr int kPickCamera = 6;
constexpr int kPickSkeleton = 7;
constexpr int kPickRigidBody = 8;

// A packed 0x00BBGGRR colour as four floats.
void PackedToRgba(std::uint32_t packed, float rgba[4], float alpha = 1.0f) {
    // Red sits in the lowest byte: 0x000080FF gives red 255 / 255 = 1.0, green 128 / 255 = about
    // 0.5 and blue 0. The top byte is ignored, since alpha comes from the caller.
    rgba[0] = static_cast<float>(packed & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
    rgba[3] = alpha;
}

// The marker's id value: the 32 bits in bytes 8 to 11 of its identifier.
int MarkerIdValue(const MoCapCore::RealMarker& marker) {
    // The mask drops the upper half of the 64-bit word. An id with its top bit set turns negative:
    // 0xFFFFFFFF becomes -1.
    return static_cast<int>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(marker.ID().low) & 0xFFFFFFFFu));
}

// Gives null for a missing list and for an index outside it, so callers can pass a renderer's
// index unchecked. The marker is borrowed from the list: keep the handle in a local variable for
// as long as the pointer is used, as the callers here do.
MoCapCore::RealMarker* MarkerIn(const MoCapCore::MarkerHandle& list, int index) {
    if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
    return (*list)[static_cast<std::size_t>(index)];
}

// Without a time manager, positions are read at frame 0.
int FrameOf(const cAppCore& core) {
    const MoCapCore::TimeManager* time = core.TimeManager();
    return time ? time->CurrentFrame() : 0;
}

}  // namespace

// Builds the object for one renderable slot and passes its ownership to the caller as a raw
// pointer. Null stands both for a failed creation step and for an index outside 0 to 14, so the
// caller cannot tell the two apart.
CRenderable* CMainFrame::CreateRenderable(int index) {
    // Each object runs its own creation step; a failed one is dropped.
    auto made = [](auto object, auto create) -> CRenderable* {
        if (!create(*object)) return nullptr;
        return object.release();
    };
    // For types that need no creation step: it accepts the object as constructed, so made can
    // treat all the types alike.
    auto none = [](auto&) { return true; };
    switch (index) {
        case 0:
            return made(std::make_unique<CRSkyDome>(), [](CRSkyDome& r) { return r.Create(); });
        // Four slots share this branch, and each call makes a separate CRVideo.
        case 1:
        case 2:
        case 3:
        case 4:
            return made(std::make_unique<CRVideo>(), none);
        case 5:
            return made(std::make_unique<CRGrid>(), [](CRGrid& r) { return r.Create(); });
        case 6:
            return made(std::make_unique<CRMarkerSet>(), [](CRMarkerSet& r) { return r.Create(); });
        case 7:
            return made(std::make_unique<CRRay>(), none);
        case 8:
            return made(std::make_unique<CRCameraSet>(), none);
        case 9:
            return made(std::make_unique<CRTrackableSet>(),
                        [](CRTrackableSet& r) { return r.Create(); });
        case 10:
            return made(std::make_unique<CRSkeletonSet>(),
                        [](CRSkeletonSet& r) { return r.Create(); });
        case 11:
            return made(std::make_unique<CRVolume>(), none);
        case 12:
            return made(std::make_unique<CRLogo>(),
                        [this](CRLogo& r) { return r.Create(LogoTextureId()); });
        case 13:
            return made(std::make_unique<CRStatus>(), [this](CRStatus& r) {
                return r.LoadTextures(LiveStatusTextureId(), RecordingStatusTextureId(),
                                      EditStatusTextureId());
            });
        case 14:
            return made(std::make_unique<CRSelectTool>(), none);
        default:
            return nullptr;
    }
}

// Averages the positions of the selected markers, the bones and track markers of selected
// skeletons, the cameras and the rigid bodies, each point with equal weight: a marker at x = 0 and
// a camera at x = 3 give 1.5. When nothing was counted it returns false and leaves point as it
// was.
bool CMainFrame::SelectionCenter(float point[3]) {
    double sum[3] = {0, 0, 0};
    int counted = 0;
    auto add = [&](float x, float y, float z) {
        // A NaN would spoil the whole sum, so such a point is neither added nor counted. Testing x
        // alone matches how GetMarker recognises a marker without a position.
        if (std::isnan(x)) return;
        sum[0] += x, sum[1] += y, sum[2] += z;
        ++counted;
    };
    const int markers = SelectedMarkerCount();
    for (int i = 0; i < markers; ++i) {
        int id = 0;
        float p[3], size = 0;
        // GetSelectedMarker hands a NaN position through unchanged, and add then skips it. If it
        // reported the origin instead, as GetMarker does, the centre would be pulled towards zero.
        if (GetSelectedMarker(i, &id, p, &size)) add(p[0], p[1], p[2]);
    }
    for (int i = 0, n = SkeletonCount(); i < n; ++i) {
        SkeletonSolver::CSkeleton* skeleton = GetSkeleton(i);
        // Bones and track markers count towards the centre only while their skeleton is itself
        // flagged as selected.
        if (!skeleton || !skeleton->selected) continue;
        for (int b = 0, bones = skeleton->SelectedBoneCount(); b < bones; ++b)
            if (const SkeletonSolver::CBone* bone = skeleton->SelectedBone(b)) {
                const CVector3 p = bone->WorldPosition();
                add(p.x, p.y, p.z);
            }
        for (int m = 0, count = skeleton->SelectedTrackMarkerCount(); m < count; ++m)
            if (const SkeletonSolver::CTrackMarker* marker = skeleton->SelectedTrackMarker(m))
                add(marker->worldPosition.x, marker->worldPosition.y, marker->worldPosition.z);
    }
    for (int i = 0, n = Core().SelectedCameraCount(); i < n; ++i)
        if (TrackerCamera* camera = Core().SelectedCamera(i)) {
            const CameraCalibration calibration = camera->Calibration();
            add(calibration.position[0], calibration.position[1], calibration.position[2]);
        }
    const int bodies = Core().TrackableEngine() ? Core().TrackableEngine()->TrackableCount() : 0;
    for (int i = 0; i < bodies; ++i)
        if (const cTrackable* body = Core().TrackableAt(i); body && body->IsSelected())
            add(body->CurrentState().x, body->CurrentState().y, body->CurrentState().z);
    if (counted == 0) return false;
    // The check above guarantees at least one point, so the division is defined.
    for (int k = 0; k < 3; ++k) point[k] = static_cast<float>(sum[k] / counted);
    return true;
}

void CMainFrame::BackgroundColor(float rgba[4]) {
    PackedToRgba(Core().DisplaySettings().Background3DColor, rgba);
}

bool CMainFrame::FogEffect(CDXView*) {
    // Only the value 1 switches this on. The handedness, logo and undistort options are tested the
    // same way, while the marker label and marker count options accept any value but 0.
    return Core().DisplaySettings().FogEffect == 1;
}

void CMainFrame::GridColor(float rgba[4]) {
    const cDisplaySettings& settings = Core().DisplaySettings();
    // The setting is a percentage that becomes the alpha directly: 25 gives 0.25, and a larger
    // number gives a higher alpha.
    PackedToRgba(settings.GridColor, rgba, static_cast<float>(settings.GridTransparency * 0.01));
}

int CMainFrame::GridSize() {
    return static_cast<int>(Core().DisplaySettings().GridSize);
}

bool CMainFrame::RightHandedSystem() {
    return Core().ApplicationSettings().RightHandedSystem == 1;
}

// The argument is not used: the count covers the whole current marker list. GetMarker fetches the
// list again, so if it has shrunk since this count, an index past its end makes that call return
// false.
int CMainFrame::MarkerCount(int) {
    MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
    if (!list) return 0;
    const MoCapCore::MarkerHandle markers = list->CurrentMarkers();
    return markers ? static_cast<int>(markers->size()) : 0;
}

bool CMainFrame::GetMarker(int, int index, int* id, float position[3], float* size) {
    MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
    if (!list) return false;
    const MoCapCore::MarkerHandle markers = list->CurrentMarkers();
    const MoCapCore::RealMarker* marker = MarkerIn(markers, index);
    if (!marker) return false;
    const MoCapCore::Vector3<float> p = marker->PositionAt(FrameOf(Core()));
    // A marker with no position at the current frame is reported at the origin and the call still
    // succeeds, so a caller cannot recognise it from the result.
    if (std::isnan(p.x)) {
        position[0] = position[1] = position[2] = 0.0f;
    } else {
        position[0] = p.x, position[1] = p.y, position[2] = p.z;
    }
    *id = MarkerIdValue(*marker);
    // In diameter mode 1 all markers get the size from the settings, scaled by 0.001: a setting of
    // 14 is returned as 0.014. In other modes each marker's own size is used.
    const cDisplaySettings& settings = Core().DisplaySettings();
    *size = settings.MarkerDiameterMode == 1 ? static_cast<float>(settings.MarkerDiameterMm * 0.001)
                                             : marker->Size();
    return true;
}

void CMainFrame::CameraGroupMarkerColor(float rgba[4], int group) {
    // A group that does not exist keeps the renderer's default (white).
    const SyncGroup* syncGroup = Core().CameraGroupAt(group);
    if (!syncGroup) return CDXApp::CameraGroupMarkerColor(rgba, group);
    PackedToRgba(syncGroup->GetSettings().markerColor, rgba);
}

int CMainFrame::SelectedMarkerCount() {
    MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
    if (!list) return 0;
    const MoCapCore::MarkerHandle markers = list->SelectedMarkers();
    return markers ? static_cast<int>(markers->size()) : 0;
}

// Works as GetMarker does, but on the selected list, so its indices are not those of the current
// list. A NaN position is passed on rather than replaced by the origin; SelectionCenter depends on
// that.
bool CMainFrame::GetSelectedMarker(int index, int* id, float position[3], float* size) {
    MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
    if (!list) return false;
    const MoCapCore::MarkerHandle markers = list->SelectedMarkers();
    const MoCapCore::RealMarker* marker = MarkerIn(markers, index);
    if (!marker) return false;
    const MoCapCore::Vector3<float> p = marker->PositionAt(FrameOf(Core()));
    position[0] = p.x, position[1] = p.y, position[2] = p.z;
    *id = MarkerIdValue(*marker);
    const cDisplaySettings& settings = Core().DisplaySettings();
    *size = settings.MarkerDiameterMode == 1 ? static_cast<float>(settings.MarkerDiameterMm * 0.001)
                                             : marker->Size();
    return true;
}

bool CMainFrame::MarkerGroupVisible(int group) {
    const SyncGroup* syncGroup = Core().CameraGroupAt(group);
    // A group that does not exist counts as hidden, whereas its colour request still gets a
    // default.
    return syncGroup && syncGroup->GetSettings().showMarkers != 0;
}

bool CMainFrame::ShowMarkerLabels() {
    // The option alone is not enough: with no marker selected, no labels are shown.
    return Core().DisplaySettings().ShowMarkerLabels != 0 && SelectedMarkerCount() > 0;
}

bool CMainFrame::MarkerLabel(bool selectedOnly, int index, char* buffer, int size) {
    MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
    if (!list || !buffer || size <= 0) return false;
    const MoCapCore::MarkerHandle markers =
        selectedOnly ? list->SelectedMarkers() : list->CurrentMarkers();
    const MoCapCore::RealMarker* marker = MarkerIn(markers, index);
    if (!marker) return false;
    // The label is the marker's name, or one made from its id when the name is empty, such as
    // "Marker-12" for id value 12. In both cases snprintf cuts text that is too long and ends it
    // with a zero within size bytes.
    const std::string name = marker->Name();
    if (!name.empty())
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", name.c_str());
    else
        std::snprintf(buffer, static_cast<std::size_t>(size), "Marker-%d", MarkerIdValue(*marker));
    return true;
}

int CMainFrame::SkeletonCount() {
    const SkeletonSolver::CSkeletonSolver* solver = Core().SkeletonSolver();
    // Without a solver the count is 0. GetSkeleton checks its index against this count, so it then
    // returns null for any index and never reaches the core.
    return solver ? Core().SkeletonCount() : 0;
}

SkeletonSolver::CSkeleton* CMainFrame::GetSkeleton(int index) {
    if (index < 0 || index >= SkeletonCount()) return nullptr;
    return Core().SkeletonAt(index);
}

bool CMainFrame::AssignedMarkersShown(int index) {
    const SkeletonSolver::CSkeleton* skeleton = GetSkeleton(index);
    return skeleton && skeleton->showMarkers;
}

void CMainFrame::ShowAssignedMarkers(int index, bool value) {
    // An index of -1 means all skeletons. Any other index outside the range changes nothing,
    // because GetSkeleton returns null for it.
    if (index != -1) {
        if (SkeletonSolver::CSkeleton* skeleton = GetSkeleton(index)) skeleton->showMarkers = value;
        return;
    }
    for (int i = 0, n = SkeletonCount(); i < n; ++i)
        if (SkeletonSolver::CSkeleton* skeleton = GetSkeleton(i)) skeleton->showMarkers = value;
}

int CMainFrame::SelectedSkeletonCount() {
    return Core().SelectedSkeletonCount();
}

SkeletonSolver::CSkeleton* CMainFrame::GetSelectedSkeleton(int index) {
    return Core().SelectedSkeleton(index);
}

bool CMainFrame::ShowLogo(CDXView*) {
    return Core().DisplaySettings().ShowLogo == 1;
}

// Edit mode is tested first and wins over the clock's mode: 3 for editing, 2 for recording, 1 for
// everything else, including a missing time manager.
int CMainFrame::StatusImageState(CDXView*) {
    if (mTimeline && mTimeline->EditMode()) return 3;
    const MoCapCore::TimeManager* time = Core().TimeManager();
    return time && time->GetMode() == MoCapCore::TimeManager::kModeRecording ? 2 : 1;
}

// A border is wanted only while recording outside edit mode. In all other cases the result is
// false and rgba is left untouched.
bool CMainFrame::ViewBorderColor(CDXView*, float rgba[4]) {
    if (mTimeline && mTimeline->EditMode()) return false;
    const MoCapCore::TimeManager* time = Core().TimeManager();
    if (!time || time->GetMode() != MoCapCore::TimeManager::kModeRecording) return false;
    // Yellow while the sync telemetry is present with bit 2 clear, else red.
    bool yellow = false;
    // With no first camera group, or a group without telemetry, the flag stays false and the
    // border is red.
    if (const SyncGroup* group = Core().CameraGroupAt(0)) {
        const SyncGroupTelemetry telemetry = group->LastTelemetry();
        yellow = telemetry.hasTelemetry != 0 && telemetry.recording == 0;
    }
    rgba[0] = 1.0f, rgba[1] = yellow ? 1.0f : 0.0f, rgba[2] = 0.0f, rgba[3] = 1.0f;
    return true;
}

float CMainFrame::VideoOverlayFps() {
    return static_cast<float>(Core().DisplaySettings().VideoOverlayFps);
}

bool CMainFrame::UndistortVideoOverlay() {
    return Core().DisplaySettings().UndistortVideoOverlay == 1;
}

// Markers, cameras and rigid bodies are picked by index alone. Skeletons also use part, where 0 is
// a bone and 1 a track marker, and element, which names the bone or marker within the skeleton.
void CMainFrame::Select(int type, int part, int index, int element) {
    switch (type) {
        case kPickMarker:
            if (MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList()) {
                const MoCapCore::MarkerHandle markers = list->CurrentMarkers();
                // An index that no longer fits the current list selects nothing, but the groups
                // below are still asked to refresh.
                if (MoCapCore::RealMarker* marker = MarkerIn(markers, index))
                    marker->SetSelected(true);
            }
            // Idle groups make their last frame's rays again for the new
            // selection.
            for (int g = 0; g < Core().CameraGroupCount(); ++g)
                if (SyncGroup* group = Core().CameraGroupAt(g)) group->RequestRefresh();
            break;
        case kPickCamera:
            Core().SelectCamera(index, false);
            break;
        case kPickSkeleton:
            if (part == 0) Core().SelectSkeletonBone(index, element);
            if (part == 1) Core().SelectSkeletonMarker(index, element);
            // The joint recorder shows the selected bones and markers: a pick
            // on a skeleton already selected changes them too.
            RunPane(IMainFramePanes::Action::kRebuildDisplayOptionGrids);
            break;
        case kPickRigidBody:
            Core().AddTrackableToSelection(index);
            break;
        default:
            break;
    }
}

void CMainFrame::Deselect(int type, int part, int index, int element) {
    // A negative index means everything of the given type, so the branches below choose between
    // clearing the whole selection and removing one entry.
    const bool all = index < 0;
    switch (type) {
        case kPickMarker:
            if (MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList()) {
                if (all) {
                    list->ClearSelection();
                } else {
                    const MoCapCore::MarkerHandle markers = list->CurrentMarkers();
                    if (MoCapCore::RealMarker* marker = MarkerIn(markers, index))
                        marker->SetSelected(false);
                }
            }
            break;
        case kPickCamera:
            if (all)
                Core().DeselectAllCameras();
            else
                Core().DeselectCamera(index);
            break;
        case kPickSkeleton:
            // A negative part covers bones and markers together: part -1 with index -1 clears both
            // selections, while part 0 touches the bones and part 1 the markers. The two tests are
            // therefore separate and not an else chain.
            if (part <= 0) {
                if (all)
                    Core().ClearSkeletonBoneSelection();
                else
                    Core().DeselectSkeletonBone(index, element);
            }
            if (part == 1 || part < 0) {
                if (all)
                    Core().ClearSkeletonMarkerSelection();
                else
                    Core().DeselectSkeletonMarkers(index, element);
            }
            // Runs whatever part was given, so the display grid is rebuilt even when the selection
            // did not change.
            RunPane(IMainFramePanes::Action::kRebuildDisplayOptionGrids);
            break;
        case kPickRigidBody:
            if (all)
                Core().DeselectAllTrackables();
            else
                Core().DeselectTrackable(index);
            break;
        default:
            break;
    }
}

bool CMainFrame::IsSelected(int type, int part, int index, int element) {
    switch (type) {
        case kPickMarker: {
            MoCapCore::ActiveMarkerList* list = Core().ActiveMarkerList();
            if (!list) return false;
            const MoCapCore::MarkerHandle markers = list->CurrentMarkers();
            const MoCapCore::RealMarker* marker = MarkerIn(markers, index);
            return marker && marker->IsSelected();
        }
        case kPickCamera:
            return Core().IsCameraSelected(index);
        case kPickSkeleton:
            if (part == 0) return Core().IsSkeletonBoneSelected(index, element);
            if (part == 1) return Core().IsSkeletonMarkerSelected(index, element);
            // A negative part means both kinds to Deselect, but here it is simply not selected.
            return false;
        case kPickRigidBody:
            return Core().IsTrackableSelected(index);
        default:
            return false;
    }
}

// ---- views, overlays and hooks ----

namespace {

// The camera a view shows when it is a camera view (type 12) and that camera
// sends video (grayscale or MJPEG), else null.
TrackerCamera* VideoCamera(cAppCore& core, CDXView* view) {
    // A view that is not a CDXViewWnd, or does not show a camera, ends here with null; ShowGrid
    // then answers true and the video functions do nothing.
    auto* window = dynamic_cast<CDXViewWnd*>(view);
    if (!window || window->ViewType() != CDXViewWnd::kCamera) return nullptr;
    TrackerCamera* camera = window->FollowedCamera();
    bool present = false;
    // The followed camera is compared by address with the core's current cameras before it is
    // dereferenced. A view can still hold the pointer of a camera the core has dropped, and
    // calling Device on that would read freed memory.
    for (int i = 0, n = core.CameraCount(); i < n && !present; ++i) present = core.CameraAt(i) == camera;
    if (!present || !camera->Device()) return nullptr;
    const int video = camera->Device()->VideoType();
    return video == 1 || video == 6 ? camera : nullptr;
}

}  // namespace

bool CMainFrame::ShowGrid(CDXView* view) {
    // The exact opposite of ShowsCameraVideo: a view draws either the grid or the camera's
    // picture.
    return VideoCamera(Core(), view) == nullptr;
}

bool CMainFrame::ShowsCameraVideo(CDXView* view) {
    return VideoCamera(Core(), view) != nullptr;
}

// Copies the camera's latest frame into a texture that the caller keeps, with its size, between
// calls. The texture is reused while the size stays the same. A failure before the size comparison
// leaves all three values as they were; a failed creation leaves a null texture, so the next call
// that gets a usable frame tries to create it again.
bool CMainFrame::UpdateCameraVideoTexture(CDXView* view, int* width, int* height, CDXTexture** texture) {
    TrackerCamera* camera = VideoCamera(Core(), view);
    if (!camera || !width || !height || !texture) return false;
    CameraLibrary::Frame* frame = camera->AcquireLatestFrame();
    if (!frame) return false;
    // Releases the frame on each way out of the function. It must stay held until the upload has
    // finished, because the image below refers to pixels obtained from it.
    const std::unique_ptr<CameraLibrary::Frame, void (*)(CameraLibrary::Frame*)> held(
        frame, [](CameraLibrary::Frame* f) { f->Release(); });
    const unsigned char* image = frame->DecompressImage();
    // The frame's own size where its decoder recorded it (a decimated
    // grey-scale frame is a half or a quarter of the imager's), else the
    // camera's. A frame whose image is smaller than that (a mode switch under
    // way) is not read past its end.
    const int w = frame->HasImageSize() ? frame->ImageWidth() : camera->FrameWidth();
    const int h = frame->HasImageSize() ? frame->ImageHeight() : camera->FrameHeight();
    // The texture takes one byte per pixel, so the frame needs at least w * h bytes: 1310720 for
    // 1280 x 1024. The product is widened first so that it cannot overflow an int.
    if (!image || w < 1 || h < 1 || static_cast<long long>(w) * h > frame->ImageDataSize()) return false;
    // A texture cannot change its size, so the old one is released and cleared here, and the null
    // check further down makes a new one.
    if (w != *width || h != *height) {
        if (*texture) (*texture)->Release();
        *texture = nullptr;
    }
    *width = w;
    *height = h;
    if (!*texture) {
        *texture = CDXTexture::Create(w, h, 1, CDXTexture::Format::L8);
        if (!*texture) return false;
    }
    // QImage wraps the buffer without copying it. The row length is passed explicitly because Qt
    // would otherwise assume rows padded to four bytes, and a width of 641 would be read as 644
    // bytes per row.
    const QImage grey(image, w, h, w, QImage::Format_Grayscale8);
    if (!(*texture)->WriteLevel(0, grey)) return false;
    // Reached only after a successful upload, so the tally per device counts pictures that made it
    // into a texture.
    if (camera->Device()) ++mVideoTextureUpdates[camera->Device()->UID()];
    return true;
}

// Rewrites the positions of count vertices so that the video fits the view. Each vertex is 8
// floats: the texture coordinates are read from floats 4 and 5, the position is written to floats
// 0 and 1, and the rest are left alone. A change to the vertex layout must be matched here.
bool CMainFrame::MapCameraVideoVertices(CDXView* view, bool undistort, void* vertices, int count) {
    TrackerCamera* camera = VideoCamera(Core(), view);
    if (!camera || !vertices || count < 0) return false;
    const CameraLibrary::Camera& device = *camera->Device();
    // In the imager's pixels, as the lens model is (a decimated video's
    // frame is smaller; the texture coordinates do not depend on it).
    const float W = static_cast<float>(device.ImagerWindow().Width());
    const float H = static_cast<float>(device.ImagerWindow().Height());
    // An imager size of zero would lead to a division by zero further down.
    if (!(W > 0 && H > 0)) return false;
    // S below is the picture's width and L its left edge. A 1000 x 500 view with a 640 x 480
    // imager gives S = 500 * 640 / 480 = 666.7 and L = (1000 - 666.7) / 2 = 166.7. In a view
    // narrower than S, L is negative and both sides are cut off equally.
    const float Vw = static_cast<float>(view->Width()), Vh = static_cast<float>(view->Height());
    // Fitted to the view's height with the camera's aspect, centred across.
    const float S = Vh * W / H, L = (Vw - S) / 2;
    // Stays null when no undistortion is asked for or the camera has no model, and the points are
    // then mapped without the lens.
    std::unique_ptr<CCameraParam> lens;
    if (undistort && camera->CameraModel()) {
        lens = std::make_unique<CCameraParam>();
        lens->InitFromCameraModel(device.Serial(), *camera->CameraModel());
    }
    auto* v = static_cast<float*>(vertices);
    for (int i = 0; i < count; ++i, v += 8) {
        // Texture coordinates become imager pixels, because the lens model works in those. With
        // the sizes above, 0.5 across gives px = 320, which lands at 166.7 + 320 * 666.7 / 640 =
        // 500, the middle of the view.
        float px = v[4] * W, py = v[5] * H;
        // Moves the point in place. Only the position written below follows it; the texture
        // coordinates keep their values, so the picture is bent by moving the mesh.
        if (lens) lens->DistortPoint(px, py);
        v[0] = L + px * S / W;
        v[1] = py * Vh / H;
    }
    return true;
}

// ---- the rigid bodies' OBJ model ----

void CMainFrame::LoadRigidBodyModel(const QString& path) {
    CDXEngine* engine = CDXEngine::Instance();
    // Without an engine, or when the renderable found is not a CRStaticModel, the call does
    // nothing.
    auto* bodies = engine ? dynamic_cast<CRStaticModel*>(engine->FindRenderable(8, 0)) : nullptr;
    if (bodies) bodies->LoadFromObjFile(path, 0.3f);
}

// ---- capture volume (camera group 0) ----

bool CMainFrame::CaptureVolumeBounds(float bounds[6], float rgba[4]) {
    const SyncGroup* group = Core().CameraGroupAt(0);
    if (!group) return false;
    const SyncGroupSettings settings = group->GetSettings();
    // With the bounds hidden, neither output array is written.
    if (settings.visibleBounds == 0) return false;
    for (int i = 0; i < 4; ++i) bounds[i] = static_cast<float>(settings.bounds[i]);
    // The renderer's z runs the other way.
    bounds[4] = static_cast<float>(-settings.bounds[4]);
    // Each z value is negated in its own place and the two are not swapped: -1 and 2 become 1 and
    // -2, so the smaller one comes out as the larger.
    bounds[5] = static_cast<float>(-settings.bounds[5]);
    PackedToRgba(settings.cameraColor, rgba, 0.15f);
    return true;
}

// Brings the volume's coverage colour and visibility in line with the settings of camera group 0,
// building the grid again when its resolution no longer matches.
void CMainFrame::CaptureVolumeDisplay(CRenderable* renderable) {
    auto* volume = dynamic_cast<CRVolume*>(renderable);
    SyncGroup* group = Core().CameraGroupAt(0);
    if (!volume || !group) return;
    const SyncGroupSettings settings = group->GetSettings();
    // The opacity is a percentage: 40 becomes an alpha of 0.4.
    PackedToRgba(settings.cameraColor, volume->CoverageColour, static_cast<float>(settings.opacity / 100.0));
    // Leaving here also avoids building a grid while the volume is hidden.
    if (settings.showVolume == 0) {
        volume->CoverageShown = false;
        return;
    }
    bool current = false;
    // The grid is made with at most its largest resolution: a larger setting
    // does not make it again every frame.
    const int resolution =
        static_cast<int>(std::clamp(settings.volumeResolution, 0.0, double{CoverageGrid::kMaxResolution}));
    // The grid is reached through a callback that may be given null. A missing grid leaves current
    // false, so the first display builds one.
    group->WithCoverageGrid([&](CoverageGrid* grid) { current = grid && grid->Resolution() == resolution; });
    if (!current) group->BuildCoverageGrid();
    // A resolution that builds no grid shows nothing.
    bool built = false;
    // Asked again rather than taken from the test above, because the build may have replaced the
    // grid or left none.
    group->WithCoverageGrid([&](CoverageGrid* grid) { built = grid != nullptr; });
    volume->CoverageShown = built;
}

void CMainFrame::DrawCoverageGrid(CRenderable* renderable) {
    auto* volume = dynamic_cast<CRVolume*>(renderable);
    SyncGroup* group = Core().CameraGroupAt(0);
    CDXEngine* engine = CDXEngine::Instance();
    if (!volume || !group || !engine) return;
    // Both passes run inside the callback, since the grid pointer is handed out only for its
    // duration.
    group->WithCoverageGrid([&](CoverageGrid* grid) {
        if (!grid) return;
        const float sx = grid->VoxelSizeX(), sy = grid->VoxelSizeY(), sz = grid->VoxelSizeZ();
        float x, y, z;
        std::uint8_t faces;
        engine->SetTechnique(23);
        engine->BeginEffect();
        engine->SetWorldTransform(volume->World, true);
        // The grid itself keeps the position of the voxel walk, so it has to be reset before each
        // pass; without the second reset the outlines would start where the first pass ended, with
        // no voxels left.
        grid->Rewind();
        // The filled faces are drawn at 99 percent of the voxel size, which keeps them just inside
        // the full-size outlines of the second pass. At equal size the two would lie in the same
        // plane and flicker.
        while (grid->NextDrawVoxel(x, y, z, faces))
            volume->DrawBoxFaces(x, y, z, 0.99f * sx, 0.99f * sy, 0.99f * sz, faces);
        engine->EndEffect();
        engine->SetTechnique(24);
        engine->BeginEffect();
        grid->Rewind();
        while (grid->NextDrawVoxel(x, y, z, faces)) volume->DrawBoxOutline(x, y, z, sx, sy, sz, faces);
        engine->EndEffect();
    });
}

// Adds up the selected track markers of all skeletons, whether or not the skeleton itself is
// flagged as selected; SelectionCenter does require that flag.
int CMainFrame::SelectedSkeletonMarkerCount() {
    int count = 0;
    for (int i = 0, n = SkeletonCount(); i < n; ++i)
        if (const SkeletonSolver::CSkeleton* skeleton = GetSkeleton(i)) count += skeleton->SelectedTrackMarkerCount();
    return count;
}

// Offers the view to the panes from mSeams first, then to the window's own panes in their order,
// and stops at the first one that answers true. True means the view has been dealt with, and the
// callers then skip their own drawing for that stage.
bool CMainFrame::PanesDrawView(IMainFramePanes::ViewStage stage, CDXEngine* engine, CDXView* view) {
    if (mSeams.panes && mSeams.panes->DrawView(stage, engine, view)) return true;
    for (const auto& panes : mOwnPanes)
        if (panes->DrawView(stage, engine, view)) return true;
    return false;
}

void CMainFrame::Render(CDXEngine* engine, CDXView* view) {
    // The modules draw only in views that no pane has taken.
    if (PanesDrawView(IMainFramePanes::ViewStage::kRender, engine, view)) return;
    for (int i = 0, n = Core().ModuleCount(); i < n; ++i)
        if (cApplicationModule* module = Core().ModuleAt(i)) module->Render3D(engine, view);
}

void CMainFrame::RenderOverlay(CDXEngine* engine, CDXView* view) {
    if (PanesDrawView(IMainFramePanes::ViewStage::kOverlay, engine, view)) return;
    for (int i = 0, n = Core().ModuleCount(); i < n; ++i)
        if (cApplicationModule* module = Core().ModuleAt(i)) module->RenderOverlay(engine, view);
}

// Works out which texts a view shows, with font, rectangle, alignment and colour, but draws
// nothing; DrawViewText does that. Sizes are in pixels, and charWidth is the average character
// width of the font used for the timecode.
std::vector<CMainFrame::ViewText> CMainFrame::ViewTexts(int width, int height, int charWidth) {
    // Engine fonts: 1 is 24 pixels, 2 is 32, 4 is 256.
    constexpr int k24 = 1, k32 = 2, k256 = 4;
    constexpr unsigned kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kOrange = 0xFFFF8000;
    std::vector<ViewText> texts;
    const int W = width, H = height;
    if (Core().DisplaySettings().ShowMarkerCount != 0) {
        // The caption is right-aligned up to W - 50 and the number starts there, so a changing
        // number does not move its caption. In an 800 x 600 view the split is at x = 750, with the
        // two lines starting at y = 540 and 565.
        texts.push_back({QStringLiteral("Markers:"), k24, QRect(QPoint(0, H - 60), QPoint(W - 50, H)), kDtRight | kDtNoClip, kWhite});
        texts.push_back({QString::asprintf(" %d", MarkerCount(0)), k24, QRect(QPoint(W - 50, H - 60), QPoint(W, H)),
                         kDtLeft | kDtNoClip, kWhite});
        texts.push_back({QStringLiteral("Selected:"), k24, QRect(QPoint(0, H - 35), QPoint(W - 50, H)), kDtRight | kDtNoClip, kWhite});
        texts.push_back({QString::asprintf(" %d", SelectedMarkerCount()), k24, QRect(QPoint(W - 50, H - 35), QPoint(W, H)),
                         kDtLeft | kDtNoClip, kWhite});
    }
    char message[100] = {};
    if (Core().ExternalSyncMessage(message, sizeof message))
        texts.push_back({QString::fromLatin1(message), k32, QRect(QPoint(0, 10), QPoint(W, H)), kDtCenter | kDtNoClip, kRed});
    // The timecode: the take's in edit mode, the sync telemetry's live.
    CameraLibrary::Timecode timecode{};
    const MoCapCore::TimeManager* time = Core().TimeManager();
    const int mode = time ? time->GetMode() : MoCapCore::TimeManager::kModeLive;
    // Every mode other than live and recording takes the timecode from the current take. If the
    // take or its timeline is missing, the timecode stays zeroed, its valid flag is 0 and nothing
    // is drawn.
    if (mode != MoCapCore::TimeManager::kModeLive && mode != MoCapCore::TimeManager::kModeRecording) {
        const MoCapCore::Take* take = Core().TakeManager() ? Core().TakeManager()->CurrentTake() : nullptr;
        if (const cTimeline* timeline = take ? take->Timeline() : nullptr) timecode = timeline->TimecodeAt(FrameOf(Core()));
    } else if (const SyncGroup* group = Core().CameraGroupAt(0)) {
        const SyncGroupTelemetry telemetry = group->LastTelemetry();
        if (telemetry.hasTelemetry != 0) timecode = telemetry.timecode;
    }
    if (timecode.valid != 0) {
        char text[80] = {};
        CameraLibrary::Timecode::Format(timecode, text, sizeof text);
        // One character per cell, so that the digits do not shift as they change.
        const int cell = charWidth + 2, left = W - 20 * charWidth - 40;
        for (int i = 0; i < 79 && text[i] != '\0'; ++i)
            texts.push_back({QString(QLatin1Char(text[i])), k32, QRect(QPoint(left + i * cell, 10), QPoint(left + (i + 1) * cell, H)),
                             kDtCenter | kDtSingleLine | kDtNoClip, kWhite});
    }
    if (Core().ApplicationSettings().ActiveMarkerLabeling != 0)
        texts.push_back({QStringLiteral("Tracking Active Beacon Markers"), k32, QRect(QPoint(0, 0), QPoint(W, H)),
                         kDtCenter | kDtBottom | kDtSingleLine | kDtNoClip, kOrange});
    // Without a timeline the countdown is 0, and values below 1 show no digit.
    const int countdown = mTimeline ? mTimeline->RecordCountdownSeconds() : 0;
    if (countdown >= 1)
        texts.push_back({QString::asprintf("%d", countdown), k256, QRect(QPoint(0, 0), QPoint(W, H)),
                         kDtCenter | kDtVCenter | kDtSingleLine | kDtNoClip, kWhite});
    return texts;
}

void CMainFrame::DrawViewText(CDXEngine* engine, CDXView* view) {
    if (!engine || !view) return;
    if (PanesDrawView(IMainFramePanes::ViewStage::kText, engine, view)) return;
    // The width comes from font 2 because the timecode is drawn with it; 16 stands in while that
    // font is unavailable. A text whose own font is missing is skipped in the loop below.
    const CDXFont* digits = engine->Font(2);
    for (ViewText& text : ViewTexts(view->Width(), view->Height(), digits ? digits->Metrics().averageCharWidth : 16))
        if (CDXFont* font = engine->Font(text.font)) font->DrawText(text.text, &text.rect, text.format, text.argb);
}

namespace {

// Finds the window whose view contains exactly this camera object, by comparing addresses and not
// values. Null means there is no engine, no such view, or a view that is not a CDXViewWnd.
CDXViewWnd* WindowOfCamera(const C3DView* camera) {
    CDXEngine* engine = CDXEngine::Instance();
    if (!engine || !camera) return nullptr;
    CDXViewSet& views = engine->Views();
    for (int i = 0, n = views.GetSize(); i < n; ++i) {
        CDXView* view = views[i];
        if (view && &view->Camera() == camera) return dynamic_cast<CDXViewWnd*>(view);
    }
    return nullptr;
}

// Creates each cursor on first use and keeps it in the array, so the returned pointer stays owned
// there and must not be deleted. The range test on the view type relies on the order of the
// enumerators from kCamera to kRigidBody.
const QCursor* ViewCursor(std::array<std::unique_ptr<QCursor>, 4>& cursors, const C3DView* camera, int id) {
    // A view that follows a camera or a rigid body shows the locked cursor.
    if (const CDXViewWnd* window = WindowOfCamera(camera);
        window && window->ViewType() >= CDXViewWnd::kCamera && window->ViewType() <= CDXViewWnd::kRigidBody)
        id = 378;
    // The ids 375 to 378 map to entries 0 to 3; an id outside that range would index past the
    // array.
    std::unique_ptr<QCursor>& cursor = cursors[static_cast<std::size_t>(id - 375)];
    if (!cursor) cursor = std::make_unique<QCursor>(MakeViewCursor(id));
    return cursor.get();
}

}  // namespace

const QCursor* CMainFrame::PanCursor(C3DView* camera, bool) {
    return ViewCursor(mViewCursors, camera, 375);
}

const QCursor* CMainFrame::RotateCursor(C3DView* camera, bool) {
    return ViewCursor(mViewCursors, camera, 376);
}

const QCursor* CMainFrame::ZoomCursor(C3DView* camera, bool) {
    return ViewCursor(mViewCursors, camera, 377);
}

// ---- the panes' own 3D views ----

void CMainFrame::OnDeviceCreated(void*) { RunPane(IMainFramePanes::Action::kPreviewDeviceCreated); }

// Runs the same action as device creation, so the panes' handling of it must cope with being run
// more than once.
void CMainFrame::OnDeviceReset(void*, bool) { RunPane(IMainFramePanes::Action::kPreviewDeviceCreated); }

void CMainFrame::OnDeviceLost() { RunPane(IMainFramePanes::Action::kPreviewDeviceLost); }

void CMainFrame::OnDeviceDestroyed() { RunPane(IMainFramePanes::Action::kPreviewDeviceDestroyed); }

// Called for each move and resize event, it suspends the previews at the first one and resumes
// them after kPreviewResumeDelay_ms without another. Events at 0, 10 and 20 ms give one suspend at
// 0 and one resume at 20 ms plus the delay.
void CMainFrame::SuspendPreviewsWhileMoving() {
    // A QTimer repeats by default, so the single-shot flag also records that the set-up has been
    // done. This keeps the timeout connected once; setting the flag elsewhere would leave it
    // without a handler.
    if (!mPreviewResume.isSingleShot()) {
        mPreviewResume.setSingleShot(true);
        mPreviewResume.setInterval(kPreviewResumeDelay_ms);
        connect(&mPreviewResume, &QTimer::timeout, this, [this] { RunPane(IMainFramePanes::Action::kResumePreviews); });
    }
    // Must be tested before the start below, which makes the timer active; in the other order the
    // suspend would never run.
    if (!mPreviewResume.isActive()) RunPane(IMainFramePanes::Action::kSuspendPreviews);
    // Starting a running timer begins its interval anew, which pushes the resume back with each
    // event.
    mPreviewResume.start();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    SuspendPreviewsWhileMoving();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    // Qt's own handling comes first, so the window has laid itself out for the new size before the
    // panes are told to suspend.
    QMainWindow::resizeEvent(event);
    SuspendPreviewsWhileMoving();
}
