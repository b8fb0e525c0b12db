// A camera group in the core's OpenGL perspective view: its reconstructed
// markers, display rays, missing rays, cameras, bounds and coverage grid,
// read from the copies the group publishes.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/GLToolkit.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/TimeManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// The six faces of a box of half extents h around the origin, each with the
// face bit of CoverageGrid that names it, as quads wound outwards.
void BoxFaces(const float h[3], std::uint8_t faces) {
    const float x = h[0], y = h[1], z = h[2];
    const float quads[6][4][3] = {
        {{-x, -y, -z}, {-x, -y, z}, {-x, y, z}, {-x, y, -z}},  // -x
        {{x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}},      // +x
        {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}},  // -y
        {{-x, y, -z}, {-x, y, z}, {x, y, z}, {x, y, -z}},      // +y
        {{-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}},  // -z
        {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}},      // +z
    };
    const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        // Bit f selects row f of both tables, so 0x05 draws -x and -y and 0x3F the whole box. The
        // two tables and the bit order must change together.
        if (!(faces & (1u << f))) continue;
        glNormal3fv(normals[f]);
        for (const auto& v : quads[f]) glVertex3fv(v);
    }
    glEnd();
}

// Takes the bounds as two values for each of x, y and z, and mirrors z into the scene: b[4] = 1
// and b[5] = 3 give a centre of z = -2 and a half extent of 1.
void BoundsBox(const double b[6]) {
    const float centre[3] = {static_cast<float>((b[0] + b[1]) / 2), static_cast<float>((b[2] + b[3]) / 2),
                             static_cast<float>(-(b[4] + b[5]) / 2)};
    // The absolute value lets either end of a pair come first. A negative half extent would turn
    // the winding inside out, and the culling in DrawCaptureVolume would then drop the wrong
    // faces.
    const float half[3] = {static_cast<float>(std::fabs(b[1] - b[0]) / 2),
                           static_cast<float>(std::fabs(b[3] - b[2]) / 2),
                           static_cast<float>(std::fabs(b[5] - b[4]) / 2)};
    glPushMatrix();
    glTranslatef(centre[0], centre[1], centre[2]);
    BoxFaces(half, 0x3F);
    glPopMatrix();
}

// True when a selected marker lies within tolerance of (x, y, z) on every axis.
bool NearSelected(const std::vector<MoCapCore::Vector3<float>>& selected, float x, float y, float z,
                  float tolerance) {
    // The limits are strict, and an empty selection matches nothing.
    for (const auto& p : selected)
        if (std::fabs(p.x - x) < tolerance && std::fabs(p.y - y) < tolerance && std::fabs(p.z - z) < tolerance)
            return true;
    return false;
}

// The distance of p from the line through a and b.
float DistanceToLine(const MoCapCore::Vector3<float>& p, const float a[3], const float b[3]) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {p.x - a[0], p.y - a[1], p.z - a[2]};
    const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The foot point t is not clamped to the stretch from a to b. With a = (0,0,0), b = (0,0,2)
    // and p = (1,0,5), t is 2.5 and the distance 1, although p lies past b. When a and b coincide,
    // t = 0 leaves the distance to a.
    const float t = dd > 0 ? (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd : 0.0f;
    const float e[3] = {v[0] - t * d[0], v[1] - t * d[1], v[2] - t * d[2]};
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
}

}  // namespace

void SyncGroup::DrawCaptureVolume() {
    const SyncGroupSettings s = GetSettings();
    if (s.visibleBounds != 1) return;
    float r, g, b;
    cAppCore::UnpackColorFloat(s.cameraColor, r, g, b);
    // These groups cover the blending, culling, polygon mode and depth function changed below, so
    // the pop restores them. The current colour is not among them and stays changed.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With back faces culled, the convex box puts a single translucent layer on a pixel, so the
    // tint stays even.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glColor4f(r, g, b, 0.15f);
    BoundsBox(s.bounds);
    // The second pass outlines all six faces and ignores depth, so edges behind the fill or other
    // objects still show.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glDepthFunc(GL_ALWAYS);
    glColor4f(r, g, b, 0.4f);
    BoundsBox(s.bounds);
    glPopAttrib();
}

// Draws in a fixed order: markers, rays, missing rays, cameras, then the coverage grid. Marker and
// ray positions stay in world coordinates for the distance tests, and their z is negated only when
// a sphere or vertex is issued.
void SyncGroup::DrawCameras() {
    const SyncGroupSettings s = GetSettings();
    const cDisplaySettings& display = mCore.DisplaySettings();
    const cApplicationSettings& app = mCore.ApplicationSettings();
    const std::vector<TrackableFrameMarker> markers = Markers();
    const bool trackSelected = app.TrackSelectedMarkers == 1;

    // The selected markers at the current frame, for the ray filters.
    std::vector<MoCapCore::Vector3<float>> selected;
    if (trackSelected) {
        MoCapCore::MarkerHandle handle = mCore.ActiveMarkerList()->SelectedMarkers();
        const int frame = mCore.TimeManager()->CurrentFrame();
        // Without a handle the list stays empty. The filter is still on then, so no tracked and no
        // missing ray is drawn.
        if (handle)
            for (const MoCapCore::RealMarker* m : *handle) selected.push_back(m->PositionAt(frame));
    }

    glMatrixMode(GL_MODELVIEW);
    if (s.showMarkers == 1) {
        float r, g, b;
        cAppCore::UnpackColorFloat(s.markerColor, r, g, b);
        glColor3f(r, g, b);
        for (const TrackableFrameMarker& m : markers) {
            const float size =
                display.MarkerDiameterMode == 1 ? static_cast<float>(display.MarkerDiameterMm / 1000.0) : m.size;
            DrawSphereGL(m.x, m.y, -m.z, size);
        }
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The percentage is used directly as alpha: 100 draws opaque and 0 invisible.
    const float a = static_cast<float>(display.TrackedRayTransparency / 100.0);
    std::vector<SyncGroupRay> rays;
    Rays(rays);
    float tracked[3], untracked[3];
    cAppCore::UnpackColorFloat(display.TrackedRayColor, tracked[0], tracked[1], tracked[2]);
    cAppCore::UnpackColorFloat(display.UntrackedRayColor, untracked[0], untracked[1], untracked[2]);
    const float untrackedAlpha = static_cast<float>(display.UntrackedRayTransparency / 100.0);
    const float residual = static_cast<float>(s.residual / 1000.0);
    // "Maximum Displayed Rays" caps the rays drawn, never more than the 4000
    // of the display's ray pool; the rays of markers come first.
    constexpr std::uint32_t kDisplayRayPool = 4000;
    // The minimum is taken while still unsigned, so a huge setting becomes 4000 before the cast
    // and cannot turn negative. A setting of 0 draws no rays.
    const int drawable = static_cast<int>(std::min(display.MaximumDisplayedRays, kDisplayRayPool));
    int drawn = 0;
    // One glBegin spans the whole loop, so only colours and vertices may be issued in it. Rays are
    // skipped before their first vertex, which keeps the line pairs intact.
    glBegin(GL_LINES);
    for (const SyncGroupRay& ray : rays) {
        // Only rays really drawn count towards the cap; those filtered out below use none of it.
        if (drawn >= drawable) break;
        // Ids up to 65535 stand for a ray without a marker; 65536 is the first that has one. A ray
        // without a marker gets a fixed length instead of its own.
        const bool withMarker = static_cast<std::uint32_t>(ray.markerId) > 0xFFFFu;
        const float length = withMarker ? ray.length : (s.engine == 2 ? 1.0f : 8.0f);
        const float o[3] = {ray.origin[0], ray.origin[1], ray.origin[2]};
        const float e[3] = {o[0] + length * ray.direction[0], o[1] + length * ray.direction[1],
                            o[2] + length * ray.direction[2]};
        if (!withMarker) {
            if (display.ShowUntrackedRays != 1) continue;
            glColor4f(untracked[0] * 0.5f, untracked[1] * 0.5f, untracked[2] * 0.5f, untrackedAlpha);
            glVertex3f(o[0], o[1], -o[2]);
            // Zero alpha at the far end makes the ray fade out, as it has no marker to end on.
            glColor4f(untracked[0], untracked[1], untracked[2], 0.0f);
            glVertex3f(e[0], e[1], -e[2]);
            ++drawn;
        } else {
            if (display.ShowTrackedRays != 1) continue;
            if (trackSelected) {
                bool near = false;
                // The test uses the endless line through o and e, so a selected marker beyond the
                // ray's end also keeps it.
                for (const auto& p : selected) near = near || DistanceToLine(p, o, e) < residual;
                if (!near) continue;
            }
            // Tracked rays strengthen towards the marker: a setting of 80 runs from alpha 0.2 at
            // the origin to 0.8 at the end.
            glColor4f(tracked[0], tracked[1], tracked[2], a * 0.25f);
            glVertex3f(o[0], o[1], -o[2]);
            glColor4f(tracked[0], tracked[1], tracked[2], a);
            glVertex3f(e[0], e[1], -e[2]);
            ++drawn;
        }
    }
    glEnd();

    if (display.ShowMissingRays == 1) {
        float missing[3];
        cAppCore::UnpackColorFloat(display.MissingRayColor, missing[0], missing[1], missing[2]);
        const float missingAlpha = static_cast<float>(display.MissingRayTransparency / 100.0);
        const float threshold = static_cast<float>(display.MissingRayThreshold);
        for (int c = 0; c < mCameraCount; ++c) {
            TrackerCamera* camera = mCameras[c];
            if (!camera) continue;
            // A frame obtained here must reach the Release at the end of this pass. The skips in
            // the marker loop stay inside that loop, and a new early exit must release the frame
            // too.
            CameraLibrary::Frame* frame = camera->AcquireLatestFrame();
            if (!frame) continue;
            const CameraCalibration cal = camera->Calibration();
            const float width = static_cast<float>(camera->FrameWidth());
            const float height = static_cast<float>(camera->FrameHeight());
            const float gutter = static_cast<float>(s.pixelGutter);
            glBegin(GL_LINES);
            for (const TrackableFrameMarker& m : markers) {
                if (trackSelected && !NearSelected(selected, m.x, m.y, m.z, 0.01f)) continue;
                // WorldToCamera overwrites its arguments, so it works on copies; m keeps the world
                // position for the line drawn below.
                float x = m.x, y = m.y, z = m.z;
                camera->WorldToCamera(x, y, z);
                // Only a marker ahead of the camera (along its -z axis) can
                // miss its ray; one behind would project mirrored.
                if (!(z < 0.0f)) continue;
                // As z is negative here, the division flips the sign: x = 1, z = -2, fx = 500 and
                // cx = 320 give u = 70. The sign of the focal lengths is dropped.
                float u = static_cast<float>(x / z * std::fabs(cal.fx) + cal.cx);
                float v = static_cast<float>(y / z * std::fabs(cal.fy) + cal.cy);
                // The lens step changes u and v in place, so the border test and the object match
                // below both see the result.
                camera->UndistortPoint(u, v);
                // Markers in the border strip are not expected to be seen: width 640 and gutter 5
                // accept u between 5 and 635, both excluded. The negated form also rejects a NaN.
                if (!(u > gutter && v > gutter && u < width - gutter && v < height - gutter)) continue;
                bool seen = false;
                for (int i = 0; i < frame->ObjectCount() && !seen; ++i) {
                    CameraLibrary::FrameObject* object = frame->Object(i);
                    if (!object) continue;
                    // An object must be near on both axes and also pass the group's filter; one
                    // that is filtered out leaves the marker's ray missing.
                    seen = std::fabs(object->X() - u) < threshold && std::fabs(object->Y() - v) < threshold &&
                           PassesObjectFilter(*object);
                }
                if (seen) continue;
                glColor4f(missing[0] * 0.5f, missing[1] * 0.5f, missing[2] * 0.5f, missingAlpha);
                glVertex3f(cal.position[0], cal.position[1], -cal.position[2]);
                glColor4f(missing[0], missing[1], missing[2], 0.0f);
                glVertex3f(m.x, m.y, -m.z);
            }
            glEnd();
            frame->Release();
        }
    }
    glDisable(GL_BLEND);

    if (s.visibleCameras == 1) {
        float r, g, b;
        cAppCore::UnpackColorFloat(s.cameraColor, r, g, b);
        // Two loops, so that every camera's pyramid is in the frame buffer before the first label
        // is drawn.
        for (int c = 0; c < mCameraCount; ++c)
            if (mCameras[c]) mCameras[c]->Draw3D(r, g, b);
        for (int c = 0; c < mCameraCount; ++c)
            if (mCameras[c]) mCameras[c]->DrawLabel3D();
    }

    if (s.showVolume == 1) {
        bool missingGrid = false;
        {
            // A grid of another resolution is dropped here and rebuilt below. The lock ends before
            // BuildCoverageGrid runs, so the pointer is read afresh under a second lock, which is
            // then held while the grid is drawn.
            std::lock_guard<std::mutex> guard(mCoverageMutex);
            if (mCoverageGrid && mCoverageGrid->Resolution() != static_cast<int>(s.volumeResolution))
                mCoverageGrid.reset();
            missingGrid = !mCoverageGrid;
        }
        if (missingGrid) BuildCoverageGrid();
        std::lock_guard<std::mutex> guard(mCoverageMutex);
        if (CoverageGrid* grid = mCoverageGrid.get()) {
            float r, g, b;
            cAppCore::UnpackColorFloat(s.cameraColor, r, g, b);
            const float alpha = static_cast<float>(s.opacity / 100.0);
            glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT | GL_DEPTH_BUFFER_BIT |
                         GL_COLOR_BUFFER_BIT);
            const float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
            const float diffuse[4] = {0.3f, 0.3f, 0.3f, 1.0f};
            const float position[4] = {-25.5f, 10.0f, 10.0f, 1.0f};
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
            // OpenGL transforms the position by the modelview matrix at this call, so the light is
            // fixed in the scene and the later voxel translations do not move it.
            glLightfv(GL_LIGHT0, GL_POSITION, position);
            glEnable(GL_LIGHT0);
            glEnable(GL_LIGHTING);
            // The material properties to follow glColor are chosen before tracking is enabled;
            // otherwise the current colour could overwrite others. The alpha set below then
            // reaches the lit faces through the diffuse colour.
            glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
            glEnable(GL_COLOR_MATERIAL);
            glColor4f(r, g, b, alpha);
            const bool translucent = s.opacity < 100.0;
            if (translucent) {
                // The voxels are not sorted by distance here. With depth writes on, a translucent
                // face drawn early would hide those behind it that come later.
                glDepthMask(GL_FALSE);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            const float half[3] = {grid->VoxelSizeX() / 2, grid->VoxelSizeY() / 2, grid->VoxelSizeZ() / 2};
            // The fill is one percent smaller than the outline, so the lines do not fight with the
            // faces for depth: a half extent of 0.05 is filled to 0.0495.
            const float inner[3] = {half[0] * 0.99f, half[1] * 0.99f, half[2] * 0.99f};
            float x, y, z;
            std::uint8_t faces;
            // The read position lives in the grid itself, so each pass has to rewind first;
            // without it the outline pass would start at the end.
            grid->Rewind();
            while (grid->NextDrawVoxel(x, y, z, faces)) {
                glPushMatrix();
                glTranslatef(x, y, z);
                BoxFaces(inner, faces);
                glPopMatrix();
            }
            if (translucent) glDepthMask(GL_TRUE);
            // Unlit, the outlines take the plain group colour and alpha. Culling and any blending
            // carry over from the fill, so only faces turned to the viewer are outlined.
            glDisable(GL_LIGHTING);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            grid->Rewind();
            while (grid->NextDrawVoxel(x, y, z, faces)) {
                glPushMatrix();
                glTranslatef(x, y, z);
                BoxFaces(half, faces);
                glPopMatrix();
            }
            glPopAttrib();
        }
    }
}
