/*
 * Maps export sample times to take frames and reads channel values there, and builds marker nodes
 * from the track markers of a take's skeletons. ExportSampling::Plan fixes period, step and sample
 * count first; FractionalFrame then turns a sample time into a frame, NearestFrame picks the whole
 * frame for key tests, and InterpolatedValue reads between keys. Because FractionalFrame divides
 * by the period, that must be set and positive before it is called. The solve over a take borrows
 * the take's skeletons and has to hand them back on every path.
 */
#include "export/TakeSampling.h"

#include "export/ExportOptions.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "skeleton/CMarker.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/CTrackMarker.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>

namespace {

template <class Channel>
auto ValueAt(const Channel& channel, double f) {
    // A channel without keys has one value for all frames.
    if (!channel.HasKeys()) return channel.CurrentValue();
    const auto& keys = channel.Keys();
    // Frames beyond the int range lie before the first or after the last key.
    if (!(f >= static_cast<double>(INT_MIN))) return keys.front().value;
    if (f >= static_cast<double>(INT_MAX)) return keys.back().value;
    const int i = static_cast<int>(f);
    const int code = channel.IndexAt(i);
    // IndexAt's result has three cases here: INT_MIN gives the first key's value, an index of 0 or
    // more is the key at frame i, and other negative codes lead to a search for the key before it.
    if (code == INT_MIN) return keys.front().value;
    // Inside a gap or after the last key: the key before frame i.
    const int k = code >= 0 ? code : channel.KeyIndexNear(i, false);
    if (k < 0 || k >= channel.KeyCount() - 1) return keys.back().value;
    const auto& a = keys[static_cast<std::size_t>(k)];
    const auto& b = keys[static_cast<std::size_t>(k) + 1];
    // Measured over the real distance between the keys, so gaps are bridged: f = 10.25 between
    // keys at 10 and 14 gives 0.0625. Working in double keeps the difference of two far apart
    // frames from overflowing.
    const double t = (f - a.frame) / (static_cast<double>(b.frame) - a.frame);
    return channel.Interpolate(a.value, b.value, t);
}

// The track markers of the take's enabled skeletons, in export order.
std::vector<SkeletonSolver::CTrackMarker*> EnabledTrackMarkers(const MoCapCore::Take& take,
                                                               std::vector<SkeletonSolver::CSkeleton*>* skeletons) {
    std::vector<SkeletonSolver::CTrackMarker*> markers;
    for (int s = 0; s < take.SkeletonCount(); ++s) {
        SkeletonSolver::CSkeleton* skeleton = take.Skeleton(s);
        if (skeleton == nullptr || !skeleton->IsReady()) continue;
        // A ready skeleton is listed even if it has no track markers.
        if (skeletons != nullptr) skeletons->push_back(skeleton);
        for (int m = 0; m < skeleton->trackMarkers.GetSize(); ++m) {
            if (skeleton->trackMarkers[m] != nullptr) markers.push_back(skeleton->trackMarkers[m]);
        }
    }
    return markers;
}

}  // namespace

MoCapCore::Vector3<float> InterpolatedValue(const MoCapCore::Vector3fChannel& channel, double f) {
    return ValueAt(channel, f);
}

Eigen::Quaternion<float> InterpolatedValue(const MoCapCore::QuaternionChannel& channel, double f) {
    return ValueAt(channel, f);
}

// Appends one node per track marker, in the order of EnabledTrackMarkers, and optionally fills it
// by solving each frame of the take. The nodes are released into the vector, so the caller has to
// delete them. The result counts the whole vector, including nodes that were in it before the
// call.
int CollectSkeletonMarkerNodes(MoCapCore::Take& take, bool solve, std::vector<MoCapCore::INode*>& nodes) {
    const MoCapCore::FrameRange range = take.FrameRange();
    std::vector<SkeletonSolver::CSkeleton*> skeletons;
    const std::vector<SkeletonSolver::CTrackMarker*> trackMarkers = EnabledTrackMarkers(take, &skeletons);
    const std::size_t firstNode = nodes.size();
    for (const SkeletonSolver::CTrackMarker* trackMarker : trackMarkers) {
        auto node = std::make_unique<MoCapCore::RealMarker>(true);
        auto* channel = new MoCapCore::Vector3fChannel(node.get(), MoCapCore::kPositionChannel);
        channel->SetCurrentValue(MoCapCore::Vector3<float>(0.0f, 0.0f, 0.0f));
        char name[50] = {};
        trackMarker->GetQualifiedName(name, sizeof name);
        node->SetName(name);
        node->SetChannel(channel);
        node->SetPositionKey(range.first, MoCapCore::Vector3<float>(0.0f, 0.0f, 0.0f));
        // The test keeps first + 1 from overflowing. A take of the single frame 5 gets keys at 5
        // and 6.
        if (range.first < INT_MAX) node->SetPositionKey(range.first + 1, MoCapCore::Vector3<float>(0.0f, 0.0f, 0.0f));
        nodes.push_back(node.release());
    }
    if (nodes.empty()) return 0;

    if (solve && !trackMarkers.empty()) {
        SkeletonSolver::CSkeletonSolver solver;
        solver.StartThreads();
        solver.SetThreaded(false);
        for (SkeletonSolver::CSkeleton* skeleton : skeletons) solver.AddSkeleton(skeleton, false);
        try {
            MoCapCore::MarkerList markers, keyed;
            if (take.GetScene() != nullptr) take.GetScene()->GetMarkers(markers);
            // Counted in long long because an int could not step past a last frame of INT_MAX, and
            // the loop would not end.
            for (long long frame = range.first; frame <= range.last; ++frame) {
                const int fr = static_cast<int>(frame);
                MoCapCore::CollectNodesWithKeysIn(MoCapCore::FrameRange(fr, fr), markers, keyed);
                // A frame that the solver does not accept gets no key from this loop.
                if (!solver.SetFrameFromTakeMarkers(take.FrameToTime(fr), fr, &keyed, false)) continue;
                solver.Solve(false);
                for (std::size_t n = 0; n < trackMarkers.size(); ++n) {
                    const CVector3& p = trackMarkers[n]->worldPosition;
                    // Node firstNode + n belongs to track marker n because both lists were built
                    // in the same order.
                    nodes[firstNode + n]->SetPositionKey(
                        fr, MoCapCore::Vector3<float>(static_cast<float>(p.x), static_cast<float>(p.y),
                                                      static_cast<float>(p.z)));
                }
            }
        } catch (...) {
            // The take keeps its skeletons whatever happened.
            solver.RemoveAllSkeletons(false);
            throw;
        }
        solver.RemoveAllSkeletons(false);
    }
    return static_cast<int>(nodes.size());
}

SkeletonSolver::CMarker SolverMarkerRecord(const MoCapCore::RealMarker& node, int sceneIndex,
                                           const MoCapCore::Vector3<float>& p) {
    const MoCapCore::UID id = node.ID();
    int label = 0, kind = 0;
    std::uint32_t upper = 0, lower = 0;
    // Upper 2 and lower 5 give 131077, the same packing as the marker labels of the FBX curves; an
    // ID that does not decode keeps label 0.
    if (MoCapCore::DecodeLegacyID(id, kind, upper, lower)) label = static_cast<int>((upper << 16) | (lower & 0xFFFF));
    SkeletonSolver::CMarker record(sceneIndex + 1, static_cast<std::uint32_t>(id.low & 0xFFFFFFFF), label,
                                   CVector3(p.x, p.y, p.z));
    record.size = node.Size();
    return record;
}

TemporaryNodes::~TemporaryNodes() {
    // The list owns its nodes, so nodes that belong to a scene must not be put into it.
    for (MoCapCore::INode* node : nodes) delete node;
}

bool ExportSampling::Plan(const MoCapCore::Take& take, const ExportOptions& options, ExportSampling& out,
                          std::string& reason) {
    out = ExportSampling();
    // The negated comparison rejects NaN along with zero and negative rates.
    if (!(options.frameRate > 0.0f) || !std::isfinite(options.frameRate)) {
        reason = "The export frame rate must be positive.";
        return false;
    }
    const double rate = options.frameRate;
    out.period = take.FramePeriod();
    // A take without a usable period is treated as running at the export rate, which keeps the
    // period positive for later divisions.
    if (!(out.period > 0.0) || !std::isfinite(out.period)) out.period = 1.0 / rate;
    out.step = 1.0 / rate;
    // First and last frame count in take frames, the step in export frames. Frames 10 to 20 with a
    // period of 0.01 span 0.1 to 0.2, which at 50 samples per second makes 6 samples.
    out.start = options.firstFrame * out.period;
    out.end = options.lastFrame * out.period;
    if (out.end < out.start) return true;
    // Rejects an oversized range at once instead of counting through it below.
    if ((out.end - out.start) / out.step >= static_cast<double>(INT_MAX) - 1.0) {
        reason = "The export holds too many frames.";
        return false;
    }
    // Counted by the same additions that make the times, so that the count
    // equals the number of samples written. Each addition rounds, and their
    // sum drifts from the product that gives end: 0.01 added 1991 times comes
    // out above 1991 x 0.01, which would lose the last frame. A time within a
    // millionth of a step of end is the end's sample.
    const double last = out.end + out.step * 1e-6;
    long long count = 0;
    for (double t = out.start; t <= last; t += out.step) {
        // If adding the step no longer changes t, the loop could never reach its end.
        if (++count >= INT_MAX || t + out.step == t) {
            reason = "The export holds too many frames.";
            return false;
        }
    }
    out.count = static_cast<int>(count);
    return true;
}

double ExportSampling::FractionalFrame(const MoCapCore::Take& take, double t) const {
    const MoCapCore::TimeRange times = take.TimeRange();
    const double time = times.Start + t;
    const double f = take.FractionalFrameAtTime(time);
    // Without a usable frame from the take, the time is divided by the period alone.
    if (!std::isfinite(f) || f == -DBL_MAX) return t / period;
    // Past the take's last frame the frame-time map stays at that frame; the
    // sample lies beyond it (where no key is), a frame period per frame.
    if (!times.IsEmpty() && time > times.End) return f + (time - times.End) / period;
    return f;
}

int NearestFrame(double f) {
    const double nearest = f + 0.5;
    // The limits are tested before the cast, since converting a double outside the int range is
    // undefined. NaN gives INT_MIN; 10.4 gives 10 and 10.5 gives 11.
    if (!(nearest > static_cast<double>(INT_MIN))) return INT_MIN;
    if (nearest >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(nearest);
}

EulerQuaternion EulerDegreesToQuaternion(float yaw, float pitch, float roll) {
    constexpr float kDegreesPerRadian = 57.29578f;
    // A quaternion holds half angles. A yaw of 90 with the others 0 gives 0, 0.7071, 0, 0.7071 in
    // the order of the result below.
    const float a = yaw / kDegreesPerRadian / 2.0f;
    const float b = pitch / kDegreesPerRadian / 2.0f;
    const float c = roll / kDegreesPerRadian / 2.0f;
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);
    return EulerQuaternion{ca * cb * sc + sa * sb * cc, sa * cb * cc + ca * sb * sc, ca * sb * cc - sa * cb * sc,
                           ca * cb * cc - sa * sb * sc};
}

CurrentTakeScope::CurrentTakeScope(MoCapCore::TakeManager& takes, const MoCapCore::UID& takeID) : mTakes(takes) {
    if (const MoCapCore::Take* current = takes.CurrentTake()) {
        mHadPrevious = true;
        // Keeps the ID and not the pointer, so the take is looked up afresh when the scope ends.
        mPreviousHigh = current->ID().high;
        mPreviousLow = current->ID().low;
    }
    takes.BeginUpdate();
    takes.SetCurrentTakeByID(takeID);
}

CurrentTakeScope::~CurrentTakeScope() {
    // Switches back before EndUpdate, so both changes of the current take fall inside one update.
    // If no take was current before, the scope's choice is not undone.
    if (mHadPrevious) mTakes.SetCurrentTakeByID(MoCapCore::UID(mPreviousHigh, mPreviousLow));
    mTakes.EndUpdate();
}
