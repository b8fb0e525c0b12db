#pragma once

// Feeds synthetic-scene frames into the two reconstruction engines and
// compares their points with the scene's markers.

#include "reconstruction/CPointCloudEngine2.h"
#include "reconstruction/CPointCloudManager.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace ReconstructionScene {

// The camera list of a scene, in metres and radians, with the given limits.
inline std::unique_ptr<ReconstructionCameraList> CameraList(const SyntheticScene::Scene& scene,
                                                            int minimumRays = 2,
                                                            float residual = 0.01f) {
    auto list = std::make_unique<ReconstructionCameraList>();
    list->unitMode = 2;
    list->cameraCount = int(scene.Cameras().size());
    list->minimumRays = minimumRays;
    list->residual = residual;
    list->minimumRayLength = 0.2f;
    list->maximumRayLength = 20.0f;
    list->minimumAngle = 0.157f;
    for (int i = 0; i < list->cameraCount; ++i) {
        list->models[i] = scene.Cameras()[i].Model();
        list->cameras[i].serial = scene.Cameras()[i].Serial();
    }
    return list;
}

// Hands one scene frame to the manager, every camera's objects in order (object
// number = position + 1).
inline void Feed(CPointCloudManager& manager, const std::vector<SyntheticScene::CameraFrame>& frames) {
    manager.Lock();
    for (const auto& frame : frames) {
        C2DPointSet* set = manager.BeginCameraFrame(frame.serial, int(frame.objects.size()));
        if (set == nullptr) continue;
        int written = 0;
        for (const auto& object : frame.objects) {
            set->SetPoint(written, written + 1, float(object.x), float(object.y), float(object.area));
            ++written;
        }
        set->SetSize(written);
        set->timeStamp = float(frame.time_s);
        set->frameId = frame.frameId;
        set->cameraSerial = frame.serial;
        manager.EndCameraFrame(frame.serial);
    }
    manager.Unlock();
}

// Configures the second engine with the scene's cameras as a camera group
// does: a division-model camera through its camera model, a polynomial one
// through its calibration values and pose.
inline void SetEngine2Cameras(CPointCloudEngine2& engine, const SyntheticScene::Scene& scene) {
    for (const auto& camera : scene.Cameras()) {
        const auto& in = camera.GetIntrinsics();
        CameraCalibrationBlock block;
        block.cx = float(in.cx), block.cy = float(in.cy);
        block.fx = float(in.fx), block.fy = float(in.fy);
        block.k1 = float(in.k1), block.k2 = float(in.k2), block.k3 = float(in.k3);
        block.width = float(in.width), block.height = float(in.height);
        block.modelFlag = in.lens == SyntheticScene::LensModel::Division ? 1 : 0;
        block.model = camera.Model();
        // The engine's camera looks along its -z with image x and y growing along
        // its -x and -y; the scene's camera looks along +z, x right, y up.
        const Eigen::Vector3d origin = camera.Position();
        const Eigen::Vector3d o = camera.ToCamera(origin);
        Eigen::Matrix3d cameraFromWorld;
        for (int i = 0; i < 3; ++i) cameraFromWorld.col(i) = camera.ToCamera(origin + Eigen::Vector3d::Unit(i)) - o;
        const Eigen::Matrix3d worldFromEngine =
            cameraFromWorld.transpose() * Eigen::Vector3d(-1, 1, -1).asDiagonal();
        float position[3], rotation[9];
        for (int i = 0; i < 3; ++i) {
            position[i] = float(origin[i]);
            for (int j = 0; j < 3; ++j) rotation[3 * i + j] = float(worldFromEngine(i, j));
        }
        engine.SetCamera(camera.Serial(), position, rotation, block);
    }
}

// Hands one scene frame to the second engine and processes it. With reportIds,
// a marker's object carries the marker's number + 1 and a distractor 1000 + its
// place; otherwise every id is 0 and the engine tracks the objects itself.
inline void FeedEngine2(CPointCloudEngine2& engine, const std::vector<SyntheticScene::CameraFrame>& frames,
                        bool reportIds) {
    engine.BeginFrame();
    for (const auto& frame : frames) {
        CPointCloudEngine2Camera* camera = engine.FindCamera(frame.serial);
        if (camera == nullptr) continue;
        for (std::size_t i = 0; i < frame.objects.size(); ++i) {
            const auto& object = frame.objects[i];
            const int id = !reportIds ? 0 : object.marker >= 0 ? object.marker + 1 : 1000 + int(i);
            camera->AddObject(id, float(object.x), float(object.y), float(object.area));
        }
    }
    engine.ProcessFrame();
}

struct PointRecord {
    float x, y, z;
    int id;
    std::set<int> serials;  // cameras of its rays
};

inline std::vector<PointRecord> Points(const CPointCloudManager& manager) {
    std::vector<PointRecord> points;
    for (int i = 0; i < manager.PointCount(); ++i) {
        const C3DPoint* p = manager.Point(i);
        PointRecord record{p->position[0], p->position[1], p->position[2], p->id, {}};
        for (int r = 0; r < p->RayCount(); ++r) record.serials.insert(p->RayAt(r)->cameraSerial);
        points.push_back(record);
    }
    return points;
}

// The tracks of the second engine; id is the track's label.
inline std::vector<PointRecord> Tracks(const CPointCloudEngine2& engine) {
    std::vector<PointRecord> points;
    for (int i = 0; i < engine.TrackCount(); ++i) {
        const EngineTrack* track = engine.Track(i);
        PointRecord record{track->position[0], track->position[1], track->position[2], track->label, {}};
        for (int r = 0; r < track->rayCount; ++r) record.serials.insert(track->rays[r]->camera->cameraId);
        points.push_back(record);
    }
    return points;
}

inline double Distance(const PointRecord& p, const Eigen::Vector3d& q) {
    return std::sqrt((p.x - q.x()) * (p.x - q.x()) + (p.y - q.y()) * (p.y - q.y()) + (p.z - q.z()) * (p.z - q.z()));
}

// How the points of a frame match the markers.
struct Match {
    int found = 0;      // markers with a point within the tolerance
    int phantoms = 0;   // points with no marker within the tolerance
    int duplicates = 0; // markers with more than one point within the tolerance
    double rms = 0.0, worst = 0.0;
    std::vector<int> pointOfMarker;  // index of the nearest point within the tolerance, -1 none
};

inline Match MatchMarkers(const std::vector<PointRecord>& points,
                          const std::vector<Eigen::Vector3d>& markers, double tolerance) {
    Match match;
    match.pointOfMarker.assign(markers.size(), -1);
    double sumSquares = 0;
    for (std::size_t m = 0; m < markers.size(); ++m) {
        double best = tolerance;
        int near = 0;
        for (std::size_t p = 0; p < points.size(); ++p) {
            const double d = Distance(points[p], markers[m]);
            if (d <= tolerance) ++near;
            if (d <= best) {
                best = d;
                match.pointOfMarker[m] = int(p);
            }
        }
        if (match.pointOfMarker[m] >= 0) {
            ++match.found;
            sumSquares += best * best;
            match.worst = std::max(match.worst, best);
        }
        match.duplicates += near > 1 ? 1 : 0;
    }
    for (const auto& point : points) {
        const bool near = std::any_of(markers.begin(), markers.end(),
                                      [&](const Eigen::Vector3d& m) { return Distance(point, m) <= tolerance; });
        match.phantoms += near ? 0 : 1;
    }
    match.rms = match.found > 0 ? std::sqrt(sumSquares / match.found) : 0.0;
    return match;
}

// The serials of the cameras that see a marker (its object is in their frame).
inline std::set<int> CamerasSeeing(const std::vector<SyntheticScene::CameraFrame>& frames, int marker,
                                   int edgeMargin, const SyntheticScene::Scene& scene) {
    std::set<int> serials;
    for (std::size_t c = 0; c < frames.size(); ++c) {
        const auto& in = scene.Cameras()[c].GetIntrinsics();
        for (const auto& object : frames[c].objects) {
            if (object.marker != marker) continue;
            if (object.x < edgeMargin || object.x > in.width - edgeMargin || object.y < edgeMargin ||
                object.y > in.height - edgeMargin) {
                continue;
            }
            serials.insert(frames[c].serial);
        }
    }
    return serials;
}

}  // namespace ReconstructionScene
