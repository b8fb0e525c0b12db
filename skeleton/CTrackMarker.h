#pragma once

// SkeletonSolver::CTrackMarker: one marker of a skeleton fixed in the frame of
// one bone: its offset on the bone, its world position for the bone's pose,
// its frame-marker assignments of this and the previous frame, its velocity and
// its expected size class.
//
// SkeletonSolver::CTrackMarkerSet: the point set of a bone's markers plus what
// the fit judges an assignment by: the pair distances and their learned
// ranges, each marker's residual range, and the assignments that already
// failed in this frame.
//
// Track markers and their sets are used with the owning skeleton's
// skeletonLock held; they take no lock of their own.

#include "core/CPointerArray.h"
#include "skeleton/C3DPointSet.h"
#include "skeleton/CMarker.h"
#include "skeleton/CTargetSet.h"
#include "skeleton/CVelocity.h"
#include "skeleton/Geometry.h"

#include <cstddef>

namespace SkeletonSolver {

class CBone;

// One frame's assignment of a track marker, copied as a whole.
struct sAssignmentRecord {
    bool assigned = false;
    int frameMarkerId = 0;      // -1 for an assignment without a frame marker
    int frameMarkerNumber = 0;
    CVector3 assignedPosition;
    float residual = 0.0f;      // squared; -1 when not assigned
    int trackedFrames = 0;      // +-1000
    CMarker* frameMarker = nullptr;

    // Drops the assignment: not assigned, ids 0, no frame marker.
    void ClearAssignment() {
        assigned = false;
        frameMarkerId = 0;
        frameMarkerNumber = 0;
        frameMarker = nullptr;
    }
};

// A pair record (two markers) or a marker record (one marker's residual).
struct sMarkerDistance {
    int idA = 0;
    int idB = 0;
    float restSquared = 0.0f;
    float minSquared = 0.0f;
    float maxSquared = 0.0f;
    int samples = 0;
    float learnedMin = 0.0f;
    float learnedMax = 0.0f;
    float last = 0.0f;
};

class CTrackMarker {
public:
    explicit CTrackMarker(CBone* owner) : bone(owner) {}
    virtual ~CTrackMarker() = default;
    CTrackMarker(const CTrackMarker&) = delete;
    CTrackMarker& operator=(const CTrackMarker&) = delete;

    // The current record of the linked marker when there is one, else own.
    sAssignmentRecord& AssignmentRecord() { return link != nullptr ? link->current : current; }
    const sAssignmentRecord& AssignmentRecord() const {
        return link != nullptr ? link->current : current;
    }

    // A new frame-marker record (owned by the caller) with label = id, where
    // the marker is expected: at the assigned position while current is still
    // assigned, else at the world position; with extrapolate, an enabled
    // velocity of at least two samples and a time step above 0, moved on by
    // velocity x dt.
    CMarker* PredictedMarker(float time, bool extrapolate) const;

    // editStartOffset = offset.
    void BeginEdit() { editStartOffset = offset; }
    // Moves the marker from its edit start by d given in frame's coordinates.
    // Under the owning skeleton's skeletonLock (as RotateBy).
    void MoveBy(const float frame[16], const CVector3& d);
    // Turns the marker from its edit start by q about frame's origin.
    void RotateBy(const float frame[16], const Quaternion& q);

    // "%s-%d": bone type name, 1-based place in the bone's own list (1 when
    // not in it). Bounded by size; returns buffer.
    char* GetName(char* buffer, std::size_t size) const;
    // "%s-%s-%d": skeleton name, bone type name, place.
    char* GetQualifiedName(char* buffer, std::size_t size) const;

    // The marker number: the low 16 bits of id.
    int MarkerNumber() const { return id & 0xFFFF; }

    int id = 0;
    CVector3 worldPosition;
    CVector3 offset;
    int sizeClass = 0;
    CTrackMarker* link = nullptr;
    sAssignmentRecord current;
    sAssignmentRecord previous;
    CVelocity velocity{2, 0.2f};
    CBone* bone;
    bool selected = false;
    CVector3 editStartOffset;
    float translationWeight = 1.0f;

private:
    // The edit-start offset in the world, then in frame's coordinates.
    CVector3 EditStartInFrame(const float frame[16]) const;
    // Stores p (in frame's coordinates) as the new world position and offset.
    void PlaceFromFrame(const float frame[16], CVector3 p);
    int PlaceInBone() const;
};

template <>
struct PointTraits<CTrackMarker> {
    static const CVector3& Position(const CTrackMarker& m) { return m.worldPosition; }
    static const CVector3& EffectivePosition(const CTrackMarker& m) { return m.worldPosition; }
    static int Id(const CTrackMarker& m) { return m.id; }
};

class CTrackMarkerSet : public C3DPointSet<CTrackMarker> {
public:
    explicit CTrackMarkerSet(bool ownsItems = true) : C3DPointSet<CTrackMarker>(ownsItems) {}
    // Deletes the records and remembered sets, then the base set's markers
    // when it owns them.
    ~CTrackMarkerSet() override;

    // The first marker whose id has the low 16 bits of number; null when none.
    CTrackMarker* FindByMarkerNumber(int number) const;
    // Largest squared distance between two markers' offsets; 0 for fewer than 2.
    float MaxOffsetDistance() const;
    // Pair records for every pair i < j and one marker record per marker, from
    // the offsets.
    void RebuildDistances();
    // The pair record (a, b), a < b: its last or its rest squared distance.
    // 0 when the pair has no record.
    float PairDistance(int a, int b, bool useLast) const;
    void ResetDistanceRanges();
    void LearnDistances(bool learning, bool chainTracked);
    void TightenDistanceRanges();
    // True when fewer than max(2, n - 1) markers are assigned, or every
    // assigned pair lies within its range.
    bool CheckPairDistances(int assignedCount);
    // False when nothing is assigned or an assigned marker's residual exceeds
    // scale^2 x its limit.
    bool CheckResiduals(int assignedCount, float scale);
    void RememberAssignment(int count);
    bool IsAssignmentRemembered(int count) const;
    // Empties the remembered assignments (the frame cycle's BeginFrame). Their
    // sets are kept, emptied, for the next frames' assignments.
    void ClearRememberedAssignments();

    CPointerArray<CTargetSet*> rememberedAssignments{true};
    CPointerArray<CTargetSet*> spareAssignments{true};  // emptied sets for reuse
    CPointerArray<sMarkerDistance*> pairDistances{true};
    CPointerArray<sMarkerDistance*> markerDistances{true};
    float learnMinRatio = 0.5f;
    float learnMaxRatio = 1.5f;

private:
    // True when the records match the markers (pair and marker counts).
    bool RecordsMatch() const;

    // Calls visit (a, b, pair record, squared distance of the assigned
    // positions) for each pair i < j whose markers are both assigned, in
    // record order, until visit returns false; returns false then, else true.
    template <typename Visit>
    bool ForEachAssignedPair(Visit visit) {
        int k = 0;
        for (int i = 0; i < mSize; ++i) {
            for (int j = i + 1; j < mSize; ++j, ++k) {
                const sAssignmentRecord& a = mData[i]->current;
                const sAssignmentRecord& b = mData[j]->current;
                if (!a.assigned || !b.assigned) continue;
                const float d = SquaredDistance3(a.assignedPosition, b.assignedPosition);
                if (!visit(a, b, pairDistances[k], d)) return false;
            }
        }
        return true;
    }
};

}  // namespace SkeletonSolver
