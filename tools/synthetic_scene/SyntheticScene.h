#pragma once

// SyntheticScene: known cameras and known moving 3D markers, projected into the
// 2D objects that cameras report, with optional Gaussian pixel noise and
// distractor objects. Everything random comes from the scene's seed, the frame
// number and the camera's place, so a frame is the same whenever and in whatever
// order it is asked for.
//
// It is the one stand-in for a capture volume in tests and benchmarks: extend it
// (new kinds of bodies, renderers of frames and packets) rather than writing
// another. A Scene is a plain value; no lock.

#include "tools/synthetic_scene/SyntheticCamera.h"

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <vector>

namespace SyntheticScene {

// A marker moving on a Lissajous path: centre + amplitude (component-wise) *
// sin(2 pi frequency_hz t + phase).
struct MarkerTrack {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Vector3d amplitude = Eigen::Vector3d::Zero();
    Eigen::Vector3d phase = Eigen::Vector3d::Zero();
    double frequency_hz = 0.0;
    double diameter_m = 0.014;
    // A bright ball rather than a retro-reflective marker: camera images show
    // it as a uniform disc of moderate brightness (BallImage.h).
    bool ball = false;

    Eigen::Vector3d PositionAt(double time_s) const;
};

// One 2D object of a camera frame.
struct ImageObject {
    double x = 0.0, y = 0.0;  // centroid, pixels
    double area = 0.0;        // pixels
    int marker = -1;          // index of the marker it shows; -1 for a distractor
};

struct CameraFrame {
    int serial = 0;
    int frameId = 0;
    double time_s = 0.0;
    std::vector<ImageObject> objects;
};

struct FrameOptions {
    double noise_px = 0.0;   // standard deviation of the centroid noise, pixels
    int distractors = 0;     // objects per camera frame that show no marker
    bool shuffle = false;    // report the objects in random order instead of marker order
};

// A deterministic source of uniform and Gaussian numbers (the same sequence on
// every platform for a seed).
class Random {
public:
    explicit Random(std::uint64_t seed);
    std::uint64_t Next();
    double Uniform();                         // [0, 1)
    double Uniform(double low, double high);  // [low, high)
    double Gaussian(double sigma);            // mean 0

private:
    std::uint64_t mState;
};

// A rigid body: template markers in the body's own coordinates moving as one.
// At time t the body's rotation is Ry(yaw) Rz(pitch) Rx(roll) (body to world),
// each angle angleAmplitude_deg * sin(2 pi angleFrequency_hz t + anglePhase) +
// angleOffset_deg, and its origin follows path.
struct RigidBodyTrack {
    std::vector<Eigen::Vector3d> templateMarkers;
    MarkerTrack path;
    Eigen::Vector3d angleOffset_deg = Eigen::Vector3d::Zero();
    Eigen::Vector3d angleAmplitude_deg = Eigen::Vector3d::Zero();
    Eigen::Vector3d anglePhase = Eigen::Vector3d::Zero();
    double angleFrequency_hz = 0.0;

    Eigen::Matrix3d RotationAt(double time_s) const;
    std::vector<Eigen::Vector3d> MarkersAt(double time_s) const;
};

// count template markers within radius_m of the origin, at least minSpacing_m
// apart, whose pair distances all differ by at least minSpacing_m / 4 (so that
// no marker can be mistaken for another).
std::vector<Eigen::Vector3d> MakeRigidTemplate(Random& random, int count, double radius_m,
                                               double minSpacing_m);

// count points uniformly in the box centre +- halfSize.
std::vector<Eigen::Vector3d> ScatterPoints(Random& random, int count, const Eigen::Vector3d& centre,
                                           const Eigen::Vector3d& halfSize);

// Markers whose places come from a model of a whole body (a turning rigid
// body, a walking subject): positions(time_s) returns all count of them, always
// in the same order. A marker whose place is not finite at a moment is not in
// the scene then: no camera sees it.
struct MarkerGroup {
    int count = 0;
    double diameter_m = 0.014;
    // Imaged as saturated discs with a sharp edge (bright markers close to
    // the lights) rather than as soft spots (Scene::IsSaturated).
    bool saturated = false;
    std::function<std::vector<Eigen::Vector3d>(double time_s)> positions;
};

class Scene {
public:
    explicit Scene(std::uint64_t seed = 1, double frameRate_hz = 100.0);

    std::uint64_t Seed() const { return mSeed; }
    double FrameRate() const { return mFrameRate; }
    double FrameTime(int frame) const { return frame / mFrameRate; }

    void AddCamera(const SyntheticCamera& camera) { mCameras.push_back(camera); }
    const std::vector<SyntheticCamera>& Cameras() const { return mCameras; }

    // count cameras evenly spaced on a horizontal circle of radius_m around
    // target at height_m, all looking at target; the lens models alternate,
    // starting with the division model (intrinsics division, then polynomial).
    // Serials are firstSerial, firstSerial + 1, ...
    void AddCameraRing(int count, double radius_m, double height_m, const Eigen::Vector3d& target,
                       int firstSerial = 1000,
                       const Intrinsics& division = Intrinsics::Typical(LensModel::Division),
                       const Intrinsics& polynomial = Intrinsics::Typical(LensModel::Polynomial));

    // Markers are numbered in the order they are added, tracks and groups
    // alike: the numbers of MarkerPositions and of ImageObject::marker.
    void AddMarker(const MarkerTrack& marker);
    // The single markers (tracks) only, without the groups' markers.
    const std::vector<MarkerTrack>& Markers() const { return mMarkers; }
    // Adds a group's markers; returns the number of the first.
    int AddMarkerGroup(MarkerGroup group);
    // Adds the template markers of a rigid body moving along its track; returns
    // the number of the first.
    int AddRigidBody(const RigidBodyTrack& body, double diameter_m = 0.014);
    // All markers: the tracks' and the groups'.
    int MarkerCount() const { return mMarkerCount; }

    // count markers whose paths stay inside the box centre +- halfSize, moving at
    // 0.2 .. 1 Hz with amplitudes up to a tenth of the box, drawn from the
    // scene's seed. Markers are kept at least minSpacing_m apart at their centres.
    void AddRandomMarkers(int count, const Eigen::Vector3d& centre, const Eigen::Vector3d& halfSize,
                          double minSpacing_m = 0.1);

    std::vector<Eigen::Vector3d> MarkerPositions(double time_s) const;
    // Every marker's diameter, in the same numbering.
    std::vector<double> MarkerDiameters() const;
    // Whether marker number `marker` is a ball (MarkerTrack::ball); group
    // markers never are.
    bool IsBall(int marker) const;
    // Whether marker number `marker` belongs to a group of saturated markers.
    bool IsSaturated(int marker) const;

    // The frame of every camera at frame number `frame` (time FrameTime(frame)),
    // in camera order. A marker appears in a camera when it projects into the
    // image; its area is that of the projected ball (at least 1 pixel).
    // Distractors lie anywhere in the image with areas of 2 .. 30 pixels.
    std::vector<CameraFrame> Frame(int frame, const FrameOptions& options = {}) const;
    // The frame of one camera (Frame (frame, options)[camera]) without the
    // others'; empty when there is no such camera.
    CameraFrame CameraFrameAt(int frame, int camera, const FrameOptions& options = {}) const;

    // Every marker of frame number `frame` (MarkerPositions (FrameTime
    // (frame)) and MarkerDiameters ()), worked out once for all the cameras
    // that film the frame.
    struct FrameMarkers {
        int frame = 0;
        std::vector<Eigen::Vector3d> positions;
        std::vector<double> diameters;
    };
    FrameMarkers MarkersOfFrame(int frame) const;
    // CameraFrameAt (markers.frame, camera, options) from those markers.
    CameraFrame CameraFrameOf(const FrameMarkers& markers, int camera, const FrameOptions& options = {}) const;

private:
    CameraFrame FrameOfCamera(int frame, std::size_t camera, const std::vector<Eigen::Vector3d>& positions,
                              const std::vector<double>& diameters, const FrameOptions& options) const;
    std::uint64_t mSeed;
    double mFrameRate;
    std::vector<SyntheticCamera> mCameras;
    std::vector<MarkerTrack> mMarkers;
    std::vector<MarkerGroup> mGroups;
    // The markers in their numbering: a track (index into mMarkers) or a group
    // (index into mGroups) for each entry.
    struct Source {
        bool group = false;
        int index = 0;
    };
    std::vector<Source> mSources;
    int mMarkerCount = 0;
};

}  // namespace SyntheticScene
