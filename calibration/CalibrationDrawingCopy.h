/*
 * Turns the engine's live and published state into plain float structures that can be drawn after
 * the locks are released. CameraOverlay fills the picture of one camera view and Scene3D that of
 * the 3-D view. Both branch on the engine state: up to kStateWandingComplete they read live
 * samples and wand points, and later the published display rows, under the display lock. The small
 * templates in front of them convert poses and lenses, so either variant's types fit as long as
 * the member names match. Settings are resolved here too, so a part that is switched off arrives
 * as an empty list or a false flag.
 */
#pragma once

// The copies the calibration drawings are made from (CalibrationDrawing.h),
// taken from either variant's engine. Call them with the module's holder lock
// held: the live cameras and samples are read only while wanding, when the
// acquisition (which holds the same lock) is their only writer; the published
// results are read under the engine's display lock, taken here.

#include "calibration/CalibrationDrawing.h"
#include "calibration/cCalibrationDisplay.h"
#include "calibration/cWandCalibrationEngineBase.h"
#include "calibration/cWandSample.h"

#include <Eigen/Core>

#include <algorithm>
#include <iterator>
#include <vector>

namespace CalibrationDrawingCopy {

// Copies by member name, so a further distortion term has to be added here before it can reach the
// drawn grid.
template <class Lens>
cLensRecord DisplayLens(const Lens& lens) {
    cLensRecord out;
    out.cx = lens.cx, out.cy = lens.cy, out.fx = lens.fx, out.fy = lens.fy;
    out.k1 = lens.k1, out.k2 = lens.k2, out.k3 = lens.k3;
    out.imageWidth = lens.imageWidth, out.imageHeight = lens.imageHeight;
    return out;
}

// The nine orientation values are taken in storage order, so the row must already hold them
// row-major, as cGlyphPose expects.
template <class Row>
cGlyphPose PublishedPose(const Row& row) {
    cGlyphPose pose;
    for (int i = 0; i < 3; ++i) pose.position[i] = static_cast<float>(row.position[i]);
    for (int i = 0; i < 9; ++i) pose.orientation[i] = static_cast<float>(row.orientation[i]);
    return pose;
}

template <class Camera>
cGlyphPose LivePose(const Camera& camera) {
    cGlyphPose pose;
    for (int i = 0; i < 3; ++i) {
        pose.position[i] = static_cast<float>(camera.position[i]);
        // Element access makes the result row-major whatever the matrix's own storage order:
        // element (1, 2) goes to index 5.
        for (int j = 0; j < 3; ++j) pose.orientation[3 * i + j] = static_cast<float>(camera.orientation(i, j));
    }
    return pose;
}

inline cPoint3f ToPoint(const Eigen::Vector3d& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}

// The overlay of the camera view of the camera with that serial number.
// distortAll: the second variant maps the zigzags and crosses through the
// lens too.
template <class Engine>
cCameraOverlay CameraOverlay(Engine& engine, int serial, bool distortAll) {
    cCameraOverlay o;
    int index = -1;
    // The search stops at the first match, so of two cameras with the same serial the lower index
    // is shown.
    for (int i = 0; i < engine.CameraCount() && index < 0; ++i)
        if (engine.Camera(i).serial == serial) index = i;
    // For an unknown serial found stays false and state keeps its default 0, which is not the
    // engine's state; test found first.
    if (index < 0) return o;
    const auto& camera = engine.Camera(index);
    const auto& settings = engine.Settings();
    o.found = true;
    o.state = engine.State();
    o.colour = {camera.colour[0], camera.colour[1], camera.colour[2], 1.0f};
    o.distortAll = distortAll;
    if (o.state <= kStateWandingComplete) {
        // The raw samples are shown as long as nothing has been selected.
        const auto& list = camera.selected.empty() ? camera.raw : camera.selected;
        const int step = WandingOverlayStep(engine.CameraCount(), static_cast<int>(list.size()));
        // The step must be at least 1 or the loop would not end. Thinning counts list positions
        // before the valid test: with step 4, positions 0, 4 and 8 are looked at, and an invalid
        // sample at 4 is dropped, not replaced by 5.
        for (size_t i = 0; i < list.size(); i += static_cast<size_t>(step)) {
            const cWandSample& s = *list[i];
            if (!s.valid) continue;
            const double* a = s.image[cWandSample::ImageIndex(kFirstEnd)];
            const double* b = s.image[cWandSample::ImageIndex(kSecondEnd)];
            o.samples.push_back({{static_cast<float>(a[0]), static_cast<float>(a[1])},
                                 {static_cast<float>(b[0]), static_cast<float>(b[1])},
                                 s.weight});
        }
        if (settings.stationaryMarkers == 1)
            for (int i = 0; i < camera.stationaryPoints.Count(); ++i) {
                const auto* p = camera.stationaryPoints.Point(i);
                if (p && p->active) o.stationary.push_back({p->x, p->y});
            }
        // Wanding ends here, before the display lock is taken.
        return o;
    }
    o.showSolver = settings.showSolver == 1;
    if (!o.showSolver) return o;
    o.showLensDistortion = settings.showLensDistortion == 1;
    // Taken inside the holder lock, so code needing both must keep that order to avoid a deadlock.
    // Lock and Unlock are a plain pair: a return added between them would leave the display
    // locked.
    engine.DisplayLock().Lock();
    const auto& display = engine.Display();
    // The published rows are indexed like the engine's cameras. If fewer are published, valid
    // stays false and the residuals stay empty.
    if (index < display.cameraCount) {
        const auto& row = display.cameras[index];
        o.valid = row.valid != 0;
        o.lens = DisplayLens(row.lens);
        // Keeps the count within the fixed array: a negative count becomes 0 and one above the
        // capacity becomes the capacity.
        const int n = std::clamp(row.residualCount, 0, static_cast<int>(std::size(row.residuals)));
        o.residuals.resize(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            for (int end = 0; end < 2; ++end)
                for (int k = 0; k < 2; ++k) {
                    o.residuals[j].observed[end][k] = static_cast<float>(row.residuals[j].observed[end][k]);
                    o.residuals[j].projection[end][k] = static_cast<float>(row.residuals[j].projection[end][k]);
                }
    }
    engine.DisplayLock().Unlock();
    return o;
}

template <class Row>
void AddPoseTrials(const Row& row, std::vector<cPoint3f>& out) {
    // For a variant whose rows have no trialCount this compiles to nothing, so the caller needs no
    // distinction. Trials are offsets from the published position: 1.0 with a trial of 0.02 gives
    // a point at 1.02.
    if constexpr (requires { row.trialCount; }) {
        const int n = std::clamp(row.trialCount, 0, static_cast<int>(std::size(row.trials)));
        for (int t = 0; t < n; ++t)
            out.push_back({static_cast<float>(row.position[0] + row.trials[t][0]),
                           static_cast<float>(row.position[1] + row.trials[t][1]),
                           static_cast<float>(row.position[2] + row.trials[t][2])});
    }
}

// The newest (at most 1000) raw samples of a camera as lines from the first
// end's marker in the camera's colour to the second end's in white, fading
// with age.
template <class Camera>
void AddSampleTrail(const Camera& camera, std::vector<cLine3D>& out) {
    constexpr int kTrail = 1000;
    int k = 0;
    // k advances for invalid samples too, so they use up part of the 1000 and the fading follows a
    // sample's place in the list, not the number of lines drawn.
    for (auto it = camera.raw.rbegin(); it != camera.raw.rend() && k < kTrail; ++it, ++k) {
        const cWandSample& s = **it;
        if (!s.valid) continue;
        // The newest sample (k = 0) gets 1, k = 250 gets 0.75 and the last one (k = 999) gets
        // 0.001.
        const float alpha = static_cast<float>(kTrail - k) / kTrail;
        cLine3D line;
        line.a = ToPoint(s.marker[cWandSample::ImageIndex(kFirstEnd)]);
        line.b = ToPoint(s.marker[cWandSample::ImageIndex(kSecondEnd)]);
        line.colourA = {camera.colour[0], camera.colour[1], camera.colour[2], alpha};
        line.colourB = {1, 1, 1, alpha};
        out.push_back(line);
    }
}

// The OpenGL 3-D drawing.
template <class Engine>
cScene3D Scene3D(Engine& engine) {
    cScene3D scene;
    const auto& s = engine.Settings();
    scene.state = engine.State();
    const bool showSolver = s.showSolver == 1;
    // A state above kStateWandingComplete but not above kStateInitialPosition passes neither this
    // test nor the wanding part below, and gives an empty scene.
    if (showSolver && scene.state > kStateInitialPosition && scene.state != kStateError) {
        engine.DisplayLock().Lock();
        const auto& display = engine.Display();
        const int cameras = std::clamp(display.cameraCount, 0, static_cast<int>(std::size(display.cameras)));
        if (s.showCameras == 1)
            for (int i = 0; i < cameras; ++i) {
                scene.publishedCameras.push_back(PublishedPose(display.cameras[i]));
                AddPoseTrials(display.cameras[i], scene.poseTrials);
            }
        if (s.showProjectionError == 1 && scene.state >= kStateGlobalInitial && scene.state <= kStateComplete) {
            const int points =
                std::clamp(display.wandPointCount, 0, static_cast<int>(std::size(display.wandPoints)));
            for (int i = 0; i < points; ++i) {
                const cPublishedWandPoint& w = display.wandPoints[i];
                cScene3D::ErrorPoint e;
                std::copy(w.first, w.first + 3, e.first.begin());
                std::copy(w.second, w.second + 3, e.second.begin());
                // The gaps colour the two ends separately and the wand error colours the line
                // between them. Storing finished colours spares the drawing the error scales.
                e.firstColour = ResidualColour(w.gap[0], s.residualErrorScale);
                e.secondColour = ResidualColour(w.gap[1], s.residualErrorScale);
                e.lineColour = WandErrorColour(w.wandError, s.wandErrorScale);
                scene.errorPoints.push_back(e);
            }
        }
        engine.DisplayLock().Unlock();
    }
    if (scene.state > kStateWandingComplete) return scene;

    // Neighbouring entries are the two ends of one wand, so an unpaired last point is skipped: 5
    // points give the pairs (0, 1) and (2, 3). The first end's pairRatio serves as alpha for the
    // whole line.
    for (int i = 0; i + 1 < engine.WandPointCount(); i += 2) {
        const cWandPoint& p = engine.WandPoint(i);
        const cWandPoint& q = engine.WandPoint(i + 1);
        scene.wandPoints.push_back({ToPoint(p.mean), ToPoint(q.mean), p.pairRatio});
    }
    // The raw trails give way as soon as the engine holds triangulated points.
    const bool wandPoints = engine.WandPointCount() > 0;
    for (int i = 0; i < engine.CameraCount(); ++i) {
        const auto& camera = engine.Camera(i);
        if (!wandPoints && s.showWandingProjection == 1) AddSampleTrail(camera, scene.trails);
        if (showSolver) scene.liveCameras.push_back(LivePose(camera));
    }
    return scene;
}

}  // namespace CalibrationDrawingCopy
