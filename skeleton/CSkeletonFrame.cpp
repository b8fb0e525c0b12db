// The skeleton's frame cycle: BeginFrame and EndFrame around the solver's
// assignment and fitting, the quality questions asked between frames,
// distance learning, following another skeleton and the skeleton-marker
// buffer that the streaming reads.

#include "skeleton/CSkeleton.h"

#include "skeleton/CFinger.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>

namespace SkeletonSolver {

// Keeps the skeleton's state from one frame to the next. BeginFrame moves the last assignments
// into the history and zeroes the counts. The solver then marks bones as solved, and EndFrame
// turns those marks into running counters, refits the solved bones and holds the others in their
// last stored pose. That pose is saved again at the end, so each frame falls back on the one
// before. The buffer for streaming is filled last and shared with its readers under a lock.
int CSkeleton::DominantCluster() {
    // Zero means not yet computed, and BeginFrame restores it. Once a cluster is found it stands
    // for the rest of the frame, even if later assignments shift the majority.
    if (dominantClusterCache != 0) return dominantClusterCache;
    int counts[100] = {};
    int best = 0;
    int bestCount = 0;
    const int half = trackMarkers.GetSize() / 2;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const sAssignmentRecord& a = trackMarkers[i]->current;
        if (!a.assigned || a.frameMarker == nullptr) continue;
        const int cluster = a.frameMarker->cluster;
        // Index 0 is kept for no cluster, and the table ends at 99.
        if (cluster < 1 || cluster > 99) continue;
        if (++counts[cluster] > bestCount) {
            bestCount = counts[cluster];
            best = cluster;
            // Stops once a cluster holds half the track markers, rounded down: 20 of 41 are
            // enough. Below that, a tie goes to the cluster that reached the count first.
            if (bestCount >= half) break;
        }
    }
    dominantClusterCache = best;
    return best;
}

}  // namespace SkeletonSolver

namespace SkeletonSolver {
namespace {

// The position in this table fixes the entry in the marker buffer: tip k is stored at n + k.
// Changing the order would move the tips for every reader.
constexpr int kTipTypes[10] = {24, 27, 30, 33, 36, 39, 42, 45, 48, 51};

// True only if the bone and all its ancestors up to the root have a positive counter, so one lost
// ancestor is enough to fail it.
bool ChainTracked(const CBone* bone) {
    for (const CBone* b = bone; b != nullptr; b = b->parent) {
        if (b->trackCounter <= 0) return false;
    }
    return true;
}

}  // namespace

void CSkeleton::BeginFrame() {
    // The old counts have to be saved before they are zeroed below.
    bodyBonesSolvedBefore = bodyBonesSolved;
    fingerBonesSolvedBefore = fingerBonesSolved;
    bodyBonesWithMarkers = 0;
    bodyBonesSolved = 0;
    fingerBonesWithMarkers = 0;
    fingerBonesSolved = 0;
    assignedMarkerCount = 0;
    dominantClusterCache = 0;
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        bone->solved = false;
        // Bones without track markers are left out of these totals, so they don't weigh on the
        // completeness test in EndFrame or on MeanQuality.
        if (!bone->trackMarkers.IsEmpty()) ++(bone->IsFinger() ? fingerBonesWithMarkers : bodyBonesWithMarkers);
        for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
            CTrackMarker* t = bone->trackMarkers[m];
            // The record is copied before it is cleared, otherwise the previous assignment would
            // be lost.
            t->previous = t->current;
            t->current.ClearAssignment();
        }
        bone->assignedCount = 0;
        bone->quality = 0;
        bone->trackMarkers.ClearRememberedAssignments();
        // Keeps the transform from before this frame's solving.
        bone->previousTransform.Set(&bone->position, &bone->orientation, bone->worldMatrix);
    }
}

// Expects the solver to have set the solved flags and counts since BeginFrame.
void CSkeleton::EndFrame(float time) {
    assignedMarkerCount = 0;
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        if (bone->typeId < 0 || bone->trackMarkers.IsEmpty()) continue;
        CBone* parent = bone->parent;
        const bool withParent = bone->solveWithParent && parent != nullptr;
        if (bone->solved) {
            bone->FitToAssignedMarkers(true, 2.0f);
            // The sign tells the state and the size tells for how many frames. A bone at -7 that
            // is solved goes to 1, not to -6, and one at 12 that is lost goes to -1. The markers'
            // trackedFrames work in the same way with a limit of 1000.
            bone->trackCounter = std::min(std::max(bone->trackCounter, 0) + 1, 5000);
            // A parent that is solved together with this bone shares its counter.
            if (withParent) parent->trackCounter = bone->trackCounter;
            for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
                CTrackMarker* t = bone->trackMarkers[m];
                sAssignmentRecord& a = t->current;
                a.trackedFrames = a.assigned ? std::min(std::max(a.trackedFrames, 0) + 1, 1000)
                                             : std::max(std::min(a.trackedFrames, 0) - 1, -1000);
            }
            bone->RecordPositionHistory(time);
            for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
                CTrackMarker* t = bone->trackMarkers[m];
                if (!t->current.assigned) continue;
                t->velocity.AddSample(time, t->current.assignedPosition);
                if (t->current.frameMarker != nullptr) t->current.frameMarker->label = t->id;
            }
            // Distances are learned from solved bones only, and the call is told whether the whole
            // chain above is tracked.
            if (bone->assignedCount != 0) bone->trackMarkers.LearnDistances(learning, ChainTracked(bone));
            assignedMarkerCount += bone->assignedCount;
        } else {
            bone->ClearAssignments();
            bone->trackCounter = std::max(std::min(bone->trackCounter, 0) - 1, -5000);
            if (withParent) parent->trackCounter = bone->trackCounter;
            for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
                CTrackMarker* t = bone->trackMarkers[m];
                t->current.trackedFrames = std::max(std::min(t->current.trackedFrames, 0) - 1, -1000);
                // The samples are dropped so that a velocity isn't measured across the gap.
                t->velocity.Reset();
            }
            if (withParent) {
                // The pose from the end of the last frame is put back, the parent first. A lost
                // bone therefore stays where it was relative to the stored pose.
                solvedPose.CopyBoneFromPose(*parent, false);
                parent->UpdateTrackMarkers(false);
            }
            solvedPose.CopyBoneFromPose(*bone, false);
            bone->UpdateTrackMarkers(false);
        }
    }
    if (!bones.IsEmpty()) {
        CBone* root = bones[0];
        // The world matrices are renewed from the root down before the fingers and track markers
        // are updated, because those are computed from them.
        root->UpdateWorldMatrix(false);
        for (int i = 0; i < root->children.GetSize(); ++i) root->children[i]->UpdateWorldMatrix(true);
        if (TemplateFlags(typeCode).handOnly) {
            root->UpdateHandFingers();
        } else if (TemplateFlags(typeCode).fullFingers) {
            if (CBone* left = bones.FindBoneExact(9)) left->UpdateFingerBones();
            if (CBone* right = bones.FindBoneExact(13)) right->UpdateFingerBones();
        }
        root->UpdateTrackMarkers(true);
    }
    // Must follow the repairs above, as this is the pose that lost bones return to in the next
    // frame.
    solvedPose.CopyFromSkeleton(*this);
    tracked = bodyBonesSolved + fingerBonesSolved > 0;
    // The complete pose is replaced only when every marked body bone was solved: 20 of 21 is not
    // enough. Without marked bones 0/0 gives NaN, the comparison fails and the old pose stays.
    if (static_cast<float>(bodyBonesSolved) / static_cast<float>(bodyBonesWithMarkers) >= 1.0f) {
        completePose.CopyFromSkeleton(*this);
    }
    if (computeSkeletonMarkers) UpdateSkeletonMarkers();
}

// A bone without track markers passes, since zero equals zero. Fingers are not considered.
bool CSkeleton::AllBonesComplete() const {
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        if (!bone->IsFinger() && bone->assignedCount != bone->trackMarkers.GetSize()) return false;
    }
    return true;
}

int CSkeleton::MeanQuality(bool withFingers) const {
    const int w = bodyBonesWithMarkers + (withFingers ? fingerBonesWithMarkers : 0);
    const int s = bodyBonesSolved + (withFingers ? fingerBonesSolved : 0);
    // With fewer than half of the marked bones solved the answer is 0. The half is rounded down,
    // so of 21 bones 10 are enough.
    if (s <= 0 || s < w / 2) return 0;
    int sum = 0;
    for (int i = 0; i < bones.GetSize(); ++i) {
        const CBone* bone = bones[i];
        if (bone->solved && (withFingers || !bone->IsFinger())) sum += bone->quality;
    }
    return sum / s;
}

bool CSkeleton::ExtremitiesStill() const {
    int still = 0;
    for (int type : {9, 13, 16, 20, 5}) {
        const CBone* bone = bones.FindBoneExact(type);
        // A bone counts only after more than ten solved frames in a row, and two of the five must
        // be still.
        if (bone != nullptr && bone->trackCounter > 10 && bone->IsStationary()) ++still;
    }
    return still > 1;
}

void CSkeleton::StartDistanceLearning(bool reset) {
    if (reset) {
        for (int i = 0; i < bones.GetSize(); ++i) bones[i]->trackMarkers.ResetDistanceRanges();
    }
    learning = true;
}

void CSkeleton::StopDistanceLearning() {
    learning = false;
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->trackMarkers.TightenDistanceRanges();
}

// Bones and markers are paired by index, so both skeletons need the same layout for the result to
// make sense. Surplus bones or markers on either side are left out.
void CSkeleton::CopyFitStateFrom(const CSkeleton& source) {
    ScopedLock guard(fitLock);
    const int n = std::min(bones.GetSize(), source.bones.GetSize());
    for (int i = 0; i < n; ++i) {
        CBone* bone = bones[i];
        const CBone* from = source.bones[i];
        bone->ClearAssignments();
        bone->quality = from->quality;
        bone->solved = from->solved;
        const int markers = std::min(bone->trackMarkers.GetSize(), from->trackMarkers.GetSize());
        for (int j = 0; j < markers; ++j) {
            const sAssignmentRecord& a = from->trackMarkers[j]->current;
            if (!a.assigned) continue;
            sAssignmentRecord& mine = bone->trackMarkers[j]->current;
            mine.assigned = true;
            mine.frameMarkerId = a.frameMarkerId;
            mine.frameMarkerNumber = a.frameMarkerNumber;
            mine.assignedPosition = CVector3(a.assignedPosition.x + followOffset.x,
                                             a.assignedPosition.y + followOffset.y,
                                             a.assignedPosition.z + followOffset.z);
            // The copied assignment keeps the marker's id and number but no pointer.
            // DominantCluster skips such records, and EndFrame writes no label for them.
            mine.frameMarker = nullptr;
            ++bone->assignedCount;
        }
    }
}

void CSkeleton::UpdateSkeletonMarkers() {
    ScopedLock guard(markerLock);
    const int n = trackMarkers.GetSize();
    const int size = n + (HasFingers() ? 10 : 0);
    // The buffer is renewed only when its size changes. Otherwise the entries are overwritten in
    // place.
    if (size != skeletonMarkerCount) {
        skeletonMarkers = size > 0 ? std::make_unique<CVector3[]>(size) : nullptr;
        skeletonMarkerCount = size;
    }
    for (int i = 0; i < n; ++i) {
        const CTrackMarker* t = trackMarkers[i];
        // An assigned marker reports its measured position, any other the one predicted from its
        // bone.
        skeletonMarkers[i] = t->current.assigned ? t->current.assignedPosition : t->worldPosition;
    }
    // The finger templates' ten fingertip entries; a hand template fills the
    // five of its own hand and leaves the others at the origin.
    if (!HasFingers()) return;
    for (int k = 0; k < 10; ++k) {
        const CBone* bone = bones.FindBoneExact(kTipTypes[k]);
        if (bone == nullptr || !bone->IsFinger()) continue;
        CTrackMarker* tip = static_cast<const CFinger*>(bone)->tipMarker;
        if (tip == nullptr) continue;
        // The tip's world position is computed afresh from its fixed offset, since the transform
        // works in place.
        tip->worldPosition = tip->offset;
        TransformPoint4x4InPlace(tip->worldPosition, bone->worldMatrix);
        skeletonMarkers[n + k] = tip->worldPosition;
    }
}

int CSkeleton::GetSkeletonMarkers(float* out, int max) const {
    if (!computeSkeletonMarkers || out == nullptr) return 0;
    ScopedLock guard(markerLock);
    if (skeletonMarkerCount == 0 || skeletonMarkers == nullptr) return 0;
    // max counts points, not floats: with max 50 the caller must provide room for 150 floats. A
    // negative max copies nothing and returns 0.
    const int n = std::min(skeletonMarkerCount, max);
    for (int i = 0; i < n; ++i) {
        out[3 * i] = skeletonMarkers[i].x;
        out[3 * i + 1] = skeletonMarkers[i].y;
        out[3 * i + 2] = skeletonMarkers[i].z;
    }
    return std::max(n, 0);
}

// The count can change before the caller fetches the markers, so the buffer size still has to be
// passed as max.
int CSkeleton::SkeletonMarkerCount() const {
    if (!computeSkeletonMarkers) return 0;
    ScopedLock guard(markerLock);
    return skeletonMarkerCount;
}

}  // namespace SkeletonSolver
