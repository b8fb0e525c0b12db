#pragma once

// What the cameras of both calibration variants have in common: identity and
// device, pose, the wand-finding parts of acquisition, the raw and selected
// sample lists, the pinhole projection, the depth solution of the wand, the
// reprojection statistics and the solver's bookkeeping. Each variant adds its
// lens (`Lens`: cLensRecord or cLensModel), its ray model and its cost; the
// shared code reaches the variant's lens correction through Derived::Correct,
// which maps an observed image point onto the ideal pinhole point.
//
// Owned by an engine; touched by the thread that holds the engine's data.

#include "calibration/cLensRecord.h"
#include "calibration/cWandSample.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "camera/modules/LinearWandSolver.h"
#include "camera/modules/MarkerCandidateList.h"
#include "camera/modules/StationaryPointTracker.h"
#include "camera/modules/cLinearWandSelector.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace CameraLibrary {
class Camera;
}

// The foot of the perpendicular from p onto the line through a and b.
inline Eigen::Vector3d FootOnLine(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::Vector3d d = b - a;
    return a + d * ((p - a).dot(d) / d.squaredNorm());
}

// Scalar forms of the solvers' innermost geometry, on values of three doubles.
// They give the same bits as the Eigen expressions of fixed size they stand
// for (a 3 x 3 matrix times a vector sums rows 0 and 1 from the left and row 2
// as m20 q0 + (m21 q1 + m22 q2), as Eigen's product does; dot products sum
// from the left), and keep their temporaries in registers: the cost functions
// run millions of times a solve, and the sanitizer builds give every Eigen
// temporary a guarded stack slot of its own.
namespace RayMath {

struct Vec {
    double x, y, z;
};

inline Vec Of(const Eigen::Vector3d& v) {
    return {v[0], v[1], v[2]};
}
inline Vec Sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double Dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// m q, m column-major (Eigen's storage).
inline Vec Rotate(const double* m, double q0, double q1, double q2) {
    return {(m[0] * q0 + m[3] * q1) + m[6] * q2, (m[1] * q0 + m[4] * q1) + m[7] * q2,
            m[2] * q0 + (m[5] * q1 + m[8] * q2)};
}

// FootOnLine on values.
inline Vec FootOnLine(const Vec& p, const Vec& a, const Vec& b) {
    const Vec d = Sub(b, a);
    const double s = Dot(Sub(p, a), d) / Dot(d, d);
    return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s};
}

}  // namespace RayMath

template <class Derived, class Lens>
class cCalibrationCameraBase {
public:
    using SampleList = std::deque<std::unique_ptr<cWandSample>>;
    using LensType = Lens;

    cCalibrationCameraBase(int serial, int cameraId, const Lens& lens, CameraLibrary::Camera* device,
                           int revision)
        : serial(serial),
          cameraId(cameraId),
          device(device),
          revision(revision),
          lens(lens),
          initialLens(lens),
          candidates(std::make_unique<CameraLibrary::MarkerCandidateList>()) {
        candidates->SetSelector(std::make_unique<Core::cLinearWandSelector>());
    }
    cCalibrationCameraBase(const cCalibrationCameraBase&) = delete;
    cCalibrationCameraBase& operator=(const cCalibrationCameraBase&) = delete;

    // The pinhole projection of a world point (no distortion).
    void Project(const Eigen::Vector3d& world, double& x, double& y) const {
        const Eigen::Vector3d c = orientation.transpose() * (world - position);
        x = c.x() / c.z() * lens.fx + lens.cx;
        y = c.y() / c.z() * lens.fy + lens.cy;
    }

    // The display mapping of the drawings (RadialDisplayMapping), with the
    // given lens or the camera's.
    void DistortPoint(double& x, double& y, const Lens* model = nullptr) const {
        RadialDisplayMapping(model ? *model : lens, x, y);
    }

    // The wand in one frame of this camera: a new sample carrying the frame
    // counter and the frame id, valid when the selector chose three markers
    // and the depth checks passed. Objects near stationary points are left out
    // when blocking is on; objects are tried in frame order while fewer than
    // maxCandidates were added, and none when more than maxUnblocked objects
    // are unblocked.
    template <class Settings>
    std::unique_ptr<cWandSample> FindWand(CameraLibrary::Frame& frame, int frameCounter, const Settings& settings,
                                          int maxCandidates, int maxUnblocked) {
        const int objects = std::clamp(frame.ObjectCount(), 0, CameraLibrary::Frame::kMaxObjects);
        const bool blocking = settings.stationaryMarkers == 1;
        if (blocking) {
            stationaryPoints.BeginFrame(frame.TimeStamp());
            for (int i = 0; i < objects; ++i) stationaryPoints.Observe(frame.Object(i)->X(), frame.Object(i)->Y());
            stationaryPoints.EndFrame();
        }

        candidates->NextFrame();
        auto unblocked = [&](CameraLibrary::FrameObject& object) {
            return !blocking || !stationaryPoints.IsNearActivePoint(object.X(), object.Y());
        };
        unblockedObjects = 0;
        for (int i = 0; i < objects; ++i)
            if (unblocked(*frame.Object(i))) ++unblockedObjects;

        const double width = lens.imageWidth, height = lens.imageHeight, border = settings.imagerBorder;
        int added = 0;
        for (int i = 0; i < objects && added < maxCandidates && unblockedObjects <= maxUnblocked; ++i) {
            CameraLibrary::FrameObject& object = *frame.Object(i);
            if (!unblocked(object)) continue;
            const double x = object.X(), y = object.Y(), area = object.Area();
            if (object.Roundness() < settings.minCircularity) continue;
            if (!(x > border && y > border && x < width - border && y < height - border)) continue;
            if (!(area > settings.minObjectSize && area < settings.maxObjectSize)) continue;
            candidates->AddObject(object.X(), object.Y(), object.Area(), object.Width(), object.Height());
            ++added;
        }

        auto& selector = static_cast<Core::cLinearWandSelector&>(*candidates->Selector());
        selector.SetRatioTolerance(static_cast<float>(settings.wandLength));
        selector.SetLineTolerance(static_cast<float>(settings.centerOffset));
        selector.SetMaxDistance(static_cast<float>(settings.minFeatureSize));
        candidates->Select();

        auto sample = std::make_unique<cWandSample>();
        sample->frameCounter = frameCounter;
        sample->frameId = frame.FrameID();
        if (selector.SelectedCount() < 3) return sample;
        for (int k = 0; k < 3; ++k) {
            const CameraLibrary::MarkerCandidate* marker = selector.Selected(k);
            if (marker == nullptr) return sample;
            sample->image[k][0] = marker->x;
            sample->image[k][1] = marker->y;
        }
        sample->valid = 1;
        SolveWandDepth(*sample, settings);
        return sample;
    }

    // Fills a valid sample's marker positions and depth-valid flag from the
    // wand solver on the corrected points; a sample nearer than
    // minCameraDistance is made invalid.
    template <class Settings>
    void SolveWandDepth(cWandSample& sample, const Settings& settings) {
        if (!sample.valid || !sample.depthValid) return;
        const double depth = SolvePositions(sample, settings);
        if (!(depth >= settings.minCameraDistance / 1000.0)) sample.valid = 0;
    }

    // Recomputes the marker positions of every valid, depth-valid sample of the
    // selected list (of the raw list when all is set or nothing is selected)
    // with the current lens and pose; no distance test.
    template <class Settings>
    void UpdateSamplePositions(bool all, const Settings& settings) {
        SampleList& list = (all || selected.empty()) ? raw : selected;
        for (auto& sample : list)
            if (sample->valid && sample->depthValid) SolvePositions(*sample, settings);
    }

    // Append at the newest end; beyond the limit the oldest sample is deleted.
    void AddRawSample(std::unique_ptr<cWandSample> sample, int limit) { Append(raw, std::move(sample), limit); }
    void AddSelectedSample(std::unique_ptr<cWandSample> sample, int limit) {
        Append(selected, std::move(sample), limit);
    }

    // Mean, mean square and spread of the reprojection errors of the selected
    // samples that are valid and projected (errors stored in the samples): the
    // distance of the corrected observation from the projection.
    void UpdateReprojectionError() {
        double sum = 0.0, sumSquares = 0.0;
        int errors = 0;
        for (auto& s : selected) {
            if (!s->valid || !s->projectionValid) continue;
            for (int end = 0; end < 2; ++end) {
                double x = s->image[cWandSample::ImageIndex(end)][0];
                double y = s->image[cWandSample::ImageIndex(end)][1];
                Self().Correct(x, y);
                const double e = std::hypot(x - s->projection[end][0], y - s->projection[end][1]);
                s->reprojectionError[end] = e;
                sum += e;
                sumSquares += e * e;
                ++errors;
            }
        }
        meanError = errors > 0 ? sum / errors : 0.0;
        meanSquareError = errors > 0 ? sumSquares / errors : 0.0;
        if (errors < 2) {
            spread = 0.0;
            return;
        }
        double deviations = 0.0;
        for (auto& s : selected) {
            if (!s->valid || !s->projectionValid) continue;
            for (int end = 0; end < 2; ++end) {
                const double d = s->reprojectionError[end] - meanError;
                deviations += d * d;
            }
        }
        spread = std::sqrt(deviations / (errors - 1));
    }

    // Identity orientation, zero position.
    void ResetPose() {
        position.setZero();
        orientation.setIdentity();
    }

    int serial;
    int cameraId;
    CameraLibrary::Camera* device;
    int revision;
    int savedVideoType = 0;
    Lens lens;
    Lens initialLens;
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Matrix3d orientation = Eigen::Matrix3d::Identity();  // camera to world

    CameraLibrary::LinearWandSolver wandSolver;
    CameraLibrary::StationaryPointTracker stationaryPoints;
    std::unique_ptr<CameraLibrary::MarkerCandidateList> candidates;

    SampleList raw;
    SampleList selected;
    int unblockedObjects = 0;

    // Statistics of the solver.
    double meanError = 0.0;        // pixels
    double meanSquareError = 0.0;  // pixels^2
    double spread = 0.0;
    double cost = 0.0;
    int parent = -1;  // index in the overlap hierarchy; -1 none
    bool visited = false;
    bool expanded = false;
    float colour[3] = {1.0f, 1.0f, 1.0f};

private:
    Derived& Self() { return static_cast<Derived&>(*this); }
    const Derived& Self() const { return static_cast<const Derived&>(*this); }

    static void Append(SampleList& list, std::unique_ptr<cWandSample> sample, int limit) {
        list.push_back(std::move(sample));
        while (static_cast<int>(list.size()) > limit && !list.empty()) list.pop_front();
    }

    // The wand solver on the corrected points, the tilt check and the world
    // positions. Returns the mean depth of the three markers, or NaN when the
    // solver found no wand.
    template <class Settings>
    double SolvePositions(cWandSample& sample, const Settings& settings) {
        wandSolver.SetMarkerSpacing(settings.centerOffset, settings.wandLength);
        wandSolver.SetCameraModel(lens.imagerWidth, lens.imagerHeight, lens.fx, lens.fy,
                                  static_cast<int>(lens.imageWidth), static_cast<int>(lens.imageHeight),
                                  lens.cx, lens.cy);
        double p[3][2];
        for (int i = 0; i < 3; ++i) {
            p[i][0] = sample.image[i][0];
            p[i][1] = sample.image[i][1];
            Self().Correct(p[i][0], p[i][1]);
        }
        // The solver's first marker is the end nearer the centre: our second end.
        wandSolver.Solve(p[2][0], p[2][1], p[1][0], p[1][1], p[0][0], p[0][1]);
        double m[3][3];
        wandSolver.GetMarkerPositions(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1],
                                      m[2][2]);
        // The solver's z runs along the view; ours looks along -z.
        const Eigen::Vector3d local[3] = {{m[2][0], m[2][1], -m[2][2]},
                                          {m[1][0], m[1][1], -m[1][2]},
                                          {m[0][0], m[0][1], -m[0][2]}};
        for (const Eigen::Vector3d& v : local)
            if (!v.allFinite()) {
                // Degenerate rays: no wand to place.
                sample.depthValid = 0;
                return std::nan("");
            }
        if (std::fabs(wandSolver.WandAngle()) > settings.maxWandTilt) sample.depthValid = 0;
        for (int i = 0; i < 3; ++i) sample.marker[i] = orientation * local[i] + position;
        return -(local[0].z() + local[1].z() + local[2].z()) / 3.0;
    }
};
