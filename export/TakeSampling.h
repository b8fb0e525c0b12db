#pragma once

// What the export writers share to read a recorded take: channel values at
// fractional frames, the sample times of an export, temporary marker nodes for
// the markers of the take's skeletons, and the scope in which the exported
// take is the current one.
//
// Threads: the calling thread (the user interface's, during an export).

#include "mocapcore/Vector3.h"

#include <Eigen/Geometry>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ExportOptions;
namespace SkeletonSolver {
class CMarker;
}
namespace MoCapCore {
class INode;
class RealMarker;
class QuaternionChannel;
class Take;
class TakeManager;
class Vector3fChannel;
struct UID;
}  // namespace MoCapCore

// The channel's value at fractional frame f: its current value without keys;
// the first key's before the first key, the last key's from the last key on;
// otherwise the channel's own interpolation between the keys on either side of
// f, across a gap when f lies inside one.
MoCapCore::Vector3<float> InterpolatedValue(const MoCapCore::Vector3fChannel& channel, double f);
Eigen::Quaternion<float> InterpolatedValue(const MoCapCore::QuaternionChannel& channel, double f);

// Appends to nodes one new recorded marker node per track marker of every
// enabled skeleton of the take (skeleton order, then track-marker order), named
// "<skeleton>-<bone>-<n>" (at most 49 characters), with position keys (0, 0, 0)
// at the take's first frame and the one after. With solve, a temporary
// skeleton solver solves the take's enabled skeletons inline, frame by frame,
// from the take's marker keys, and every node gets its track marker's solved
// position as a key at each accepted frame. The nodes belong to no scene: the
// caller deletes them. Returns the list's size, 0 when it is empty.
int CollectSkeletonMarkerNodes(MoCapCore::Take& take, bool solve, std::vector<MoCapCore::INode*>& nodes);

// Owns the nodes of CollectSkeletonMarkerNodes and deletes them at the end of
// the scope.
class TemporaryNodes {
public:
    TemporaryNodes() = default;
    ~TemporaryNodes();
    TemporaryNodes(const TemporaryNodes&) = delete;
    TemporaryNodes& operator=(const TemporaryNodes&) = delete;
    std::vector<MoCapCore::INode*> nodes;
};

// At most this many markers of a sample go to a skeleton solver.
inline constexpr std::size_t kMaxSolverMarkers = 500;

// The frame-marker record of a take's marker node for a skeleton solver: id
// the node's place in the scene's marker list plus 1, number the low word of
// its ID's second half, label (asset << 16 | marker number) from a legacy ID,
// position p, the node's marker size.
SkeletonSolver::CMarker SolverMarkerRecord(const MoCapCore::RealMarker& node, int sceneIndex,
                                           const MoCapCore::Vector3<float>& p);

// The sample times of an export, in seconds from the take's start: t0 = start,
// t(k+1) = t(k) + step by repeated double addition, for every t(k) <= end (a
// t(k) above end by less than a millionth of a step, the additions' rounding,
// counts as end).
struct ExportSampling {
    double period = 0.0;  // the take's frame period (1 / rate when it has none)
    double step = 0.0;    // 1 / the options' frame rate
    double start = 0.0;   // first frame x period
    double end = 0.0;     // last frame x period
    int count = 0;        // the number of samples

    // Plans the samples of options' frame range, taken as given: a last frame
    // below the first plans no sample (only the FBX export reads a last frame
    // below 1 as the take's last frame). False, with the reason, for
    // a frame rate that is not positive and for more samples than an int
    // counts.
    static bool Plan(const MoCapCore::Take& take, const ExportOptions& options, ExportSampling& out,
                     std::string& reason);

    // The fractional take frame of the sample at time t: the take's frame-time
    // map at (time-range start + t); t / period when the take has no time map.
    double FractionalFrame(const MoCapCore::Take& take, double t) const;
};

// The take nearest to the fractional frame f: f + 0.5 truncated toward zero,
// held inside the int range.
int NearestFrame(double f);

// The quaternion (x, y, z, w) of a turn given as yaw, pitch and roll in
// degrees: about y by yaw, after one about z by pitch, after one about x by
// roll.
struct EulerQuaternion {
    float x, y, z, w;
};
EulerQuaternion EulerDegreesToQuaternion(float yaw, float pitch, float roll);

// Makes the exported take current inside one batch of the take manager's
// notifications; the scope's end, however it is left, makes the take that was
// current before current again and ends the batch.
class CurrentTakeScope {
public:
    CurrentTakeScope(MoCapCore::TakeManager& takes, const MoCapCore::UID& takeID);
    ~CurrentTakeScope();
    CurrentTakeScope(const CurrentTakeScope&) = delete;
    CurrentTakeScope& operator=(const CurrentTakeScope&) = delete;

private:
    MoCapCore::TakeManager& mTakes;
    bool mHadPrevious = false;
    std::int64_t mPreviousHigh = 0;  // the previous take's ID
    std::int64_t mPreviousLow = 0;
};
