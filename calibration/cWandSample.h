#pragma once

// The wand observations of the calibration: one camera's view of the wand in
// one accepted frame group, and the wand ends triangulated from all cameras'
// views of one frame with the camera pairs that made them.

#include <Eigen/Core>

#include <cstdint>
#include <memory>
#include <vector>

struct cWandPoint;

// Ends of the wand as they index the per-end arrays below.
enum WandEnd : int { kFirstEnd = 0, kSecondEnd = 1 };

struct cWandSample {
    std::uint8_t valid = 0;
    // Image points (pixels): first end, centre, second end.
    double image[3][2] = {};
    // Projections of the triangulated ends into this camera and their
    // reprojection errors (pixels), valid while projectionValid is set.
    std::uint8_t projectionValid = 0;
    double projection[2][2] = {};
    double reprojectionError[2] = {};
    // Marker positions (metres) of the first end, the centre and the second end
    // from the wand solver and the camera's pose at the time they were solved.
    Eigen::Vector3d marker[3] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(),
                                 Eigen::Vector3d::Zero()};
    // The triangulated ends of this frame (not owned; cleared when they go).
    cWandPoint* point[2] = {nullptr, nullptr};
    int cameraCount = 0;
    float weight = 0.0f;
    int frameCounter = 0;  // identifies the frame across cameras
    std::uint8_t depthValid = 1;
    // Sums of this camera's closest points used by triangulation, per end.
    Eigen::Vector3d closestSum[2] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    int closestCount[2] = {0, 0};
    int frameId = 0;
    double key = 0.0;  // the frame-group id it came from (second variant)

    // The image point of one end: index 0 (first end) or 2 (second end).
    static int ImageIndex(int end) { return end == kFirstEnd ? 0 : 2; }
};

// A copy for a selected list: no links to triangulated points, no projection.
inline std::unique_ptr<cWandSample> CopyForSelection(const cWandSample& sample) {
    auto copy = std::make_unique<cWandSample>(sample);
    copy->point[0] = copy->point[1] = nullptr;
    copy->projectionValid = 0;
    return copy;
}

// Two cameras' rays through one wand end of one frame and their closest points.
struct cRayPair {
    int index[2] = {0, 0};  // the cameras' places in the engine
    cWandSample* sample[2] = {nullptr, nullptr};
    int endKind = 1;  // 1 first end, 3 second end
    Eigen::Vector3d closest[2] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};

    int End() const { return endKind == 1 ? kFirstEnd : kSecondEnd; }
};

// One triangulated wand end: the mean of the closest points of all camera
// pairs that saw it.
struct cWandPoint {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    int count = 0;
    std::uint8_t valid = 1;
    std::uint8_t hasPartner = 0;  // set on the second end when the first was made
    double wandError = 0.0;       // |length - wand length| (metres), on the second end
    float pairRatio = 0.0f;
    int end = kFirstEnd;
    std::vector<cRayPair> pairs;
};
