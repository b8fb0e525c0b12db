/*
 * Builds one list of coloured line vertices per frame and draws it in a single call. Render
 * returns early when no kind of ray is switched on; otherwise it refreshes the selected markers'
 * positions and goes through the camera groups, turning their stored rays into tracked and
 * untracked lines and projecting markers into the cameras to find the missing ones. AddLine
 * gathers the lines in mVertices, and the vectors are members so that their memory is reused from
 * frame to frame.
 */
#include "render/CRRay.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"

#include <cmath>

namespace {

// scale darkens red, green and blue; alpha is passed on untouched.
void RayColour(std::uint32_t packed, float scale, float alpha, float rgba[4]) {
    cAppCore::UnpackColorFloat(packed, rgba[0], rgba[1], rgba[2]);
    for (int c = 0; c < 3; ++c) rgba[c] *= scale;
    rgba[3] = alpha;
}

}  // namespace

CRRay::CRRay() {
    mVertices.reserve(2 * 1024);
    mSelected.reserve(64);
}

CRRay::~CRRay() = default;

// Vertices go in by pairs, which Render relies on when it takes the line count as size / 2.
void CRRay::AddLine(const float a[3], const float colourA[4], const float b[3], const float colourB[4]) {
    mVertices.push_back({a[0], a[1], a[2], colourA[0], colourA[1], colourA[2], colourA[3]});
    mVertices.push_back({b[0], b[1], b[2], colourB[0], colourB[1], colourB[2], colourB[3]});
}

void CRRay::CollectSelectedMarkers() {
    // Cleared ahead of the early returns so that positions from the previous frame cannot pass as
    // selected.
    mSelected.clear();
    cAppCore* core = cAppCore::Instance();
    MoCapCore::ActiveMarkerList* list = core->ActiveMarkerList();
    if (list == nullptr) return;
    // A selected marker may be read only while a current list that holds it
    // is held too.
    const MoCapCore::MarkerHandle current = list->CurrentMarkers();
    const MoCapCore::MarkerHandle selected = list->SelectedMarkers();
    if (!selected) return;
    const int frame = core->TimeManager() ? core->TimeManager()->CurrentFrame() : 0;
    for (MoCapCore::RealMarker* marker : *selected) {
        if (marker == nullptr) continue;
        const MoCapCore::Vector3<float> p = marker->PositionAt(frame);
        mSelected.push_back({p.x, p.y, p.z});
    }
}

// Compares squares to save a square root. With no selected markers the answer is false, so
// following the selection then hides the tracked rays altogether.
bool CRRay::NearSelected(const float p[3], float distanceSquared) const {
    for (const auto& s : mSelected) {
        const float d[3] = {p[0] - s[0], p[1] - s[1], p[2] - s[2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < distanceSquared) return true;
    }
    return false;
}

bool CRRay::WithinSelectedBox(const float p[3], float half) const {
    for (const auto& s : mSelected)
        if (std::fabs(p[0] - s[0]) <= half && std::fabs(p[1] - s[1]) <= half && std::fabs(p[2] - s[2]) <= half)
            return true;
    return false;
}

void CRRay::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    if (pass != 0 || engine == nullptr) return;
    cAppCore* core = cAppCore::Instance();
    const cDisplayValues& display = core->DisplaySettings();
    const bool trackSelected = core->ApplicationSettings().TrackSelectedMarkers != 0;
    const bool showTracked = display.ShowTrackedRays != 0, showUntracked = display.ShowUntrackedRays != 0;
    const bool showMissing = display.ShowMissingRays != 0;
    if (!showTracked && !showUntracked && !showMissing) return;

    CollectSelectedMarkers();
    mVertices.clear();
    // The settings are percentages used as opacity: 80 gives 0.8, so a tracked ray starts with
    // alpha 0.2 at its origin and reaches 0.8 at its end.
    const float trackedAlpha = static_cast<float>(display.TrackedRayTransparency / 100.0);
    const float missingAlpha = static_cast<float>(display.MissingRayTransparency / 100.0);
    const float threshold = static_cast<float>(display.MissingRayThreshold);
    float untrackedStart[4], untrackedEnd[4], trackedStart[4], trackedEnd[4], missingStart[4], missingEnd[4];
    RayColour(display.UntrackedRayColor, 1.0f, 1.0f, untrackedStart);
    RayColour(display.UntrackedRayColor, 1.0f, 0.0f, untrackedEnd);
    RayColour(display.TrackedRayColor, 1.0f, trackedAlpha * 0.25f, trackedStart);
    RayColour(display.TrackedRayColor, 1.0f, trackedAlpha, trackedEnd);
    RayColour(display.MissingRayColor, 0.5f, missingAlpha, missingStart);
    RayColour(display.MissingRayColor, 1.0f, 0.0f, missingEnd);

    for (int g = 0; g < core->CameraGroupCount(); ++g) {
        SyncGroup* group = core->CameraGroupAt(g);
        if (group == nullptr) continue;
        const SyncGroupSettings settings = group->GetSettings();
        if (showTracked || showUntracked) {
            // The allowed miss grows with the group's residual setting: a residual of 5 gives
            // 0.01, and a tracked ray's end must lie nearer than that to a selected marker.
            const float near = static_cast<float>(0.002 * settings.residual);
            group->Rays(mRays);
            for (const SyncGroupRay& ray : mRays) {
                // The upper 16 bits of markerId tell the two kinds apart: 0x00000007 is untracked,
                // 0x00010002 is tracked.
                const bool untracked = (static_cast<std::uint32_t>(ray.markerId) >> 16) == 0;
                if (untracked ? !showUntracked : !showTracked) continue;
                // With engine 1, untracked rays are drawn at the configured maximum length; other
                // rays end at their own length.
                const float d = untracked && settings.engine == 1 ? static_cast<float>(settings.maximumRayLength)
                                                                 : ray.length;
                const float end[3] = {ray.origin[0] + d * ray.direction[0], ray.origin[1] + d * ray.direction[1],
                                      ray.origin[2] + d * ray.direction[2]};
                if (untracked) {
                    AddLine(ray.origin, untrackedStart, end, untrackedEnd);
                } else if (!trackSelected || NearSelected(end, near * near)) {
                    AddLine(ray.origin, trackedStart, end, trackedEnd);
                }
            }
        }
        if (!showMissing) continue;
        const int gutter = settings.pixelGutter;
        for (int m = 0; m < group->MarkerCount(); ++m) {
            TrackableFrameMarker marker;
            if (!group->Marker(m, marker)) continue;
            const float p[3] = {marker.x, marker.y, marker.z};
            if (trackSelected && !WithinSelectedBox(p, 0.01f)) continue;
            for (int c = 0; c < group->CameraCount(); ++c) {
                TrackerCamera* camera = group->Camera(c);
                CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
                if (device == nullptr) continue;
                // The frame is a counted reference: a path added between here and Release must not
                // leave the loop body without releasing it, and the frame's objects must not be
                // used afterwards.
                CameraLibrary::Frame* frame = camera->AcquireLatestFrame();
                if (frame == nullptr) continue;
                const CameraCalibration calibration = camera->Calibration();
                float x = p[0], y = p[1], z = p[2];
                camera->WorldToCamera(x, y, z);
                // Pinhole projection from camera space to pixels: x 0.5, z 2, fx 600 and cx 320
                // give 0.25 x 600 + 320 = 470. fabs makes the sign of the focal length irrelevant.
                float px = static_cast<float>(x / z * std::fabs(calibration.fx) + calibration.cx);
                float py = static_cast<float>(y / z * std::fabs(calibration.fy) + calibration.cy);
                camera->UndistortPoint(px, py);
                const int width = device->ImageWidth(), height = device->ImageHeight();
                // With a gutter of 5 and an image 640 pixels wide, px must lie strictly between 5
                // and 635. A point outside is not expected to be seen, so it gets neither an
                // object search nor a line.
                const bool inside = px > gutter && py > gutter && px < width - gutter && py < height - gutter;
                bool seen = false;
                for (int o = 0; inside && !seen && o < frame->ObjectCount(); ++o) {
                    CameraLibrary::FrameObject& object = *frame->Object(o);
                    // The threshold applies to each axis separately, which makes a square and not
                    // a circle, and the object must also pass the group's own filter.
                    seen = std::fabs(object.X() - px) < threshold && std::fabs(object.Y() - py) < threshold &&
                           group->PassesObjectFilter(object);
                }
                frame->Release();
                if (inside && !seen) AddLine(calibration.position, missingStart, p, missingEnd);
            }
        }
    }
    if (mVertices.empty()) return;
    engine->SetTechnique(24);
    engine->BeginEffect();
    engine->SetWorldTransform(World, true);
    engine->DrawPrimitiveUP(DXPrimitive::LineList, static_cast<int>(mVertices.size() / 2), mVertices.data(),
                            sizeof(DXColourVertex));
    engine->EndEffect();
}
