#pragma once

// SkeletonSolver::CTrackSolution: a snapshot of the fit state of a skeleton
// or of one bone (poses, per-bone results, track-marker assignments) that can
// be applied back, so that a solve can be tried and undone. A snapshot
// belongs to the step that made it; no locks.

#include "skeleton/CTrackMarker.h"
#include "skeleton/Geometry.h"

#include <memory>

namespace SkeletonSolver {

class CBone;
class CSkeleton;

class CTrackSolution {
public:
    // An empty snapshot (no bones, no markers), to be filled by Capture.
    CTrackSolution() = default;
    explicit CTrackSolution(const CSkeleton& skeleton);
    // A one-bone snapshot: it counts as one solved bone with markers of the
    // bone's kind, whatever the bone's state.
    explicit CTrackSolution(const CBone& bone);
    virtual ~CTrackSolution() = default;
    CTrackSolution(const CTrackSolution&) = delete;
    CTrackSolution& operator=(const CTrackSolution&) = delete;

    // Takes a new snapshot into this one, as the constructors do; the storage
    // is reused when it is large enough, so that a snapshot kept for repeated
    // tries allocates only for a larger skeleton or bone.
    void Capture(const CSkeleton& skeleton);
    void Capture(const CBone& bone);

    void CopyFrom(const CTrackSolution& other);
    // Makes room for snapshots of up to bones bones and markers track markers,
    // so that capturing them takes no allocation; the snapshot held is kept.
    void Reserve(int bones, int markers);
    // Writes the snapshot back by index. False (nothing written) when the
    // skeleton's bone or track-marker count differs from the snapshot's.
    bool ApplyTo(CSkeleton& skeleton) const;
    // The same for one bone (bone count 1 and the bone's marker count).
    bool ApplyTo(CBone& bone) const;

    // 0 when nothing is solved or fewer than half the bones with markers are;
    // else the sum of |quality| of the body bones (all bones when fingers are
    // included) divided by the solved count.
    int Score(bool includeFingers) const;

    int solvedBodyBones = 0;
    int solvedFingerBones = 0;
    int boneCount = 0;
    int bodyBonesWithMarkers = 0;
    int fingerBonesWithMarkers = 0;
    std::unique_ptr<CVector3[]> positions;
    std::unique_ptr<Quaternion[]> orientations;
    std::unique_ptr<float[]> matrices;  // boneCount x 16
    int markerCount = 0;
    std::unique_ptr<sAssignmentRecord[]> assignments;
    std::unique_ptr<bool[]> solved;
    std::unique_ptr<int[]> assignedCounts;
    std::unique_ptr<int[]> trackCounters;
    std::unique_ptr<int[]> stages;
    std::unique_ptr<int[]> qualities;  // negated for finger bones

private:
    void Allocate(int bones, int markers);
    int boneCapacity = 0;
    int markerCapacity = 0;
    void StoreBone(int index, const CBone& bone);
    void LoadBone(int index, CBone& bone) const;
};

}  // namespace SkeletonSolver
