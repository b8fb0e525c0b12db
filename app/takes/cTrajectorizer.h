#pragma once

// Fennick::cTrajectorizer: turns the recorded 2D camera data of a take into 3D
// marker trajectories. Every frame of the take's timeline is replayed through
// the camera groups, reconstruction and the core's frame processing into the
// skeleton solver, which keeps the frames in its offline set; the solver's
// offline pass then labels and numbers them; last, every frame is solved from
// those labels and each marker label that appeared becomes a RealMarker node
// of the take's scene with one position key per frame. Markers of skeletons
// and rigid bodies take the asset's label and names; the others become
// numbered markers ("Marker", "<number>").
//
// Threads: runs on the caller's thread (the main window's) and holds the
// core's frame-processing lock for the whole run, with the camera groups and
// the skeleton solver switched to inline work and every group of the first
// engine down to one point cloud; the solver's settings, the group threading
// and the groups' point clouds are put back as they were found. The offline
// pass reports progress on this thread.

#include "mocapcore/FrameRange.h"
#include "mocapcore/UID.h"
#include "skeleton/CSkeletonSolver.h"

#include <map>
#include <vector>

class cAppCore;
class cProgressSink;
namespace MoCapCore {
class RealMarker;
class Take;
}  // namespace MoCapCore

namespace Fennick {

class cTrajectorizer : public SkeletonSolver::CTrajectoryProgressListener {
public:
    // Label kinds of the nodes made.
    static constexpr int kNumberedMarker = 1;
    static constexpr int kSkeletonMarker = 2;
    static constexpr int kRigidBodyMarker = 3;

    struct Entry {
        MoCapCore::UID id;
        std::vector<float> sizes;  // sizes seen, only those above 0
        MoCapCore::RealMarker* node = nullptr;  // owned by the take's scene
        bool created = false;                   // this run added the node
    };
    // Ordered by the UID's two 64-bit words.
    using TrajectoryMap = std::map<MoCapCore::UID, Entry>;

    explicit cTrajectorizer(cAppCore& core);
    cTrajectorizer(const cTrajectorizer&) = delete;
    cTrajectorizer& operator=(const cTrajectorizer&) = delete;

    // Trajectorizes the frames of range (the first timeline track's whole
    // range when range is empty). True when the take has no recorded frames
    // (nothing changes) or the run finished; false for a missing take, a
    // timeline without a frame rate (refused before anything changes), an
    // exception and a run cancelled through the progress sink (the frames
    // processed so far are stored either way).
    bool TrajectorizeTakes(const MoCapCore::UID& takeID, cProgressSink* progressSink,
                           const MoCapCore::FrameRange& range);

    // The offline pass's share of the progress: 50 % to 90 %.
    void OnProgress(float fraction) override;

    // ---- Steps of a run, also used on their own ----
    // The solver's assigned and unassigned markers of its current (solved)
    // frame become position keys at frame of the take's nodes.
    void CollectFrame(MoCapCore::Take& take, SkeletonSolver::CSkeletonSolver& solver, int frame);
    // The entry of a packed label (asset id << 16 | marker number) of a kind:
    // found in the map, or made over the scene's node of that label ID (made,
    // labelled and added when the scene has none); its position channel is in
    // a batched update until StoreTrajectories.
    Entry& EntryFor(TrajectoryMap& map, int kind, int label, MoCapCore::Take& take,
                    SkeletonSolver::CSkeletonSolver& solver);
    // Per entry: the median size, the batched update ended, and a node this
    // run made removed again when it holds fewer than 2 keys. Empties map.
    static void StoreTrajectories(MoCapCore::Take& take, TrajectoryMap& map);
    // The median (mean of the middle two for an even count); 0 for none.
    static float MedianSize(std::vector<float> sizes);

    TrajectoryMap assetTrajectories;   // skeleton and rigid-body markers
    TrajectoryMap markerTrajectories;  // all other markers
    cProgressSink* progress = nullptr;  // not owned; may be null

private:
    void ReportProgress(double fraction);

    cAppCore& mCore;
};

}  // namespace Fennick
