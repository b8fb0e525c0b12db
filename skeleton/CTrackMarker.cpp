/*
 * Positions track markers relative to their bones, and judges whether the frame markers assigned
 * to a set of them fit together. The set keeps squared distances in two record arrays, addressed
 * by marker order, so RebuildDistances has to run before the records are learned from or checked.
 * LearnDistances widens the accepted ranges at once and gathers extremes on the side, which
 * TightenDistanceRanges later turns into ranges. CheckPairDistances and CheckResiduals test the
 * current assignment against those ranges. Remembered assignments are recycled through a spare
 * list instead of being freed.
 */
#include "skeleton/CTrackMarker.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace SkeletonSolver {
namespace {

using BoneMath::Transformed;

CVector3 TransformedByInverse(const CVector3& p, const float M[16]) {
    float inverse[16];
    InvertAffine4x4(inverse, M);
    return Transformed(p, inverse);
}

}  // namespace

// Returns a newly allocated marker that the caller has to delete. It starts at the assigned
// position if there is one, otherwise at the marker's own world position.
CMarker* CTrackMarker::PredictedMarker(float time, bool extrapolate) const {
    auto* marker = new CMarker();
    marker->label = id;
    marker->position = current.assigned ? current.assignedPosition : worldPosition;
    if (extrapolate && velocity.enabled && velocity.SampleCount() >= 2) {
        // The absolute value moves the marker along its velocity even when time runs backwards.
        // With a last time of 2.00, a time of 1.98 and velocity x of 1.5, x grows by 0.03.
        const float dt = std::fabs(time - velocity.LastTime());
        if (dt > 0.0f) {
            marker->position.x += velocity.x * dt;
            marker->position.y += velocity.y * dt;
            marker->position.z += velocity.z * dt;
        }
    }
    return marker;
}

// Goes from bone space to world and then into the given frame. It starts at editStartOffset, not
// the current offset, so repeated edits don't accumulate.
CVector3 CTrackMarker::EditStartInFrame(const float frame[16]) const {
    const CVector3 world = Transformed(editStartOffset, bone->worldMatrix);
    return TransformedByInverse(world, frame);
}

// Updates worldPosition and offset together so that both describe the same point under the bone's
// current worldMatrix.
void CTrackMarker::PlaceFromFrame(const float frame[16], CVector3 p) {
    worldPosition = Transformed(p, frame);
    offset = TransformedByInverse(worldPosition, bone->worldMatrix);
}

// d is the whole displacement since the edit began, not an increment: calls with x of 1 and then 3
// leave the marker 3 from its start, not 4. The skeleton's lock covers both reading the bone
// matrix and writing the new position.
void CTrackMarker::MoveBy(const float frame[16], const CVector3& d) {
    ScopedLock guard(bone != nullptr && bone->skeleton != nullptr ? &bone->skeleton->skeletonLock : nullptr);
    CVector3 p = EditStartInFrame(frame);
    p.x += d.x;
    p.y += d.y;
    p.z += d.z;
    PlaceFromFrame(frame, p);
}

// Like MoveBy, q is the total rotation since the edit began. The point is rotated in the frame's
// coordinates, so the frame's origin is the pivot.
void CTrackMarker::RotateBy(const float frame[16], const Quaternion& q) {
    ScopedLock guard(bone != nullptr && bone->skeleton != nullptr ? &bone->skeleton->skeletonLock : nullptr);
    CVector3 p = EditStartInFrame(frame);
    RotatePointByQuaternionInPlace(p, q);
    PlaceFromFrame(frame, p);
}

// The place counts from 1 and follows the bone's list order, so removing an earlier marker changes
// the names of those behind it. A marker without a bone, or not in its list, also gets 1.
int CTrackMarker::PlaceInBone() const {
    if (bone == nullptr) return 1;
    for (int i = 0; i < bone->trackMarkers.GetSize(); ++i) {
        if (bone->trackMarkers[i] == this) return i + 1;
    }
    return 1;
}

// A name too long for the buffer is cut off but still terminated.
char* CTrackMarker::GetName(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) return buffer;
    const char* boneName = bone != nullptr ? BoneTypeNameOf(bone->typeId) : "";
    std::snprintf(buffer, size, "%s-%d", boneName, PlaceInBone());
    return buffer;
}

char* CTrackMarker::GetQualifiedName(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) return buffer;
    const char* boneName = bone != nullptr ? BoneTypeNameOf(bone->typeId) : "";
    const char* skeletonName =
        bone != nullptr && bone->skeleton != nullptr ? bone->skeleton->name : "";
    std::snprintf(buffer, size, "%s-%s-%d", skeletonName, boneName, PlaceInBone());
    return buffer;
}

// ---- CTrackMarkerSet ----

CTrackMarkerSet::~CTrackMarkerSet() {
    rememberedAssignments.RemoveAll();
    spareAssignments.RemoveAll();
    pairDistances.RemoveAll();
    markerDistances.RemoveAll();
}

// Compares only the low 16 bits, so an asset id in the high bits of either value is ignored:
// 0x00030005 is found as 5. The first match wins.
CTrackMarker* CTrackMarkerSet::FindByMarkerNumber(int number) const {
    const int wanted = number & 0xFFFF;
    for (int i = 0; i < mSize; ++i) {
        if ((mData[i]->id & 0xFFFF) == wanted) return mData[i];
    }
    return nullptr;
}

// The result is a squared distance, and 0 for fewer than two markers.
float CTrackMarkerSet::MaxOffsetDistance() const {
    float best = 0.0f;
    for (int i = 0; i < mSize; ++i) {
        for (int j = i + 1; j < mSize; ++j) {
            best = std::max(best, SquaredDistance3(mData[i]->offset, mData[j]->offset));
        }
    }
    return best;
}

// Four markers need 6 pair records and 4 marker records. Only counts are compared, so exchanging
// one marker for another calls for RebuildDistances.
bool CTrackMarkerSet::RecordsMatch() const {
    return pairDistances.GetSize() == mSize * (mSize - 1) / 2 && markerDistances.GetSize() == mSize;
}

void CTrackMarkerSet::RebuildDistances() {
    pairDistances.RemoveAll();
    markerDistances.RemoveAll();
    for (int i = 0; i < mSize; ++i) {
        // This nesting fixes the record order (0,1), (0,2) and so on, which PairDistance relies
        // on.
        for (int j = i + 1; j < mSize; ++j) {
            auto* r = new sMarkerDistance();
            r->idA = mData[i]->id;
            r->idB = mData[j]->id;
            r->restSquared = SquaredDistance3(mData[i]->offset, mData[j]->offset);
            // The factors are 0.8 and 1.2 squared, since the records hold squares: a rest distance
            // of 0.1 accepts 0.08 to 0.12.
            r->minSquared = 0.64f * r->restSquared;
            r->maxSquared = 1.44f * r->restSquared;
            r->learnedMin = r->learnedMax = r->restSquared;
            pairDistances.Add(r);
        }
    }
    for (int i = 0; i < mSize; ++i) {
        auto* r = new sMarkerDistance();
        r->idA = mData[i]->id;
        r->maxSquared = 0.01f;
        markerDistances.Add(r);
    }
}

float CTrackMarkerSet::PairDistance(int a, int b, bool useLast) const {
    const int n = mSize;
    // Skips the rows before a, then steps to b. With n = 4, a = 1 and b = 3 this is 4 - 1 + 1 = 4,
    // the fifth record. It holds only for a < b.
    const int index = a * n - a * (a + 1) / 2 + (b - a - 1);
    if (a < 0 || b <= a || b >= n || index >= pairDistances.GetSize()) return 0.0f;
    const sMarkerDistance* r = pairDistances[index];
    return useLast ? r->last : r->restSquared;
}

// Works from the stored restSquared, so offsets changed since the last rebuild have no effect
// here.
void CTrackMarkerSet::ResetDistanceRanges() {
    for (int k = 0; k < pairDistances.GetSize(); ++k) {
        sMarkerDistance* r = pairDistances[k];
        r->minSquared = 0.64f * r->restSquared;
        r->maxSquared = 1.44f * r->restSquared;
        r->samples = 0;
        r->learnedMin = r->learnedMax = r->restSquared;
    }
    for (int k = 0; k < markerDistances.GetSize(); ++k) {
        markerDistances[k]->maxSquared = 0.01f;
        markerDistances[k]->learnedMax = 0.0f;
    }
}

void CTrackMarkerSet::LearnDistances(bool learning, bool chainTracked) {
    if (!RecordsMatch()) return;
    const float loRatio = learnMinRatio * learnMinRatio;
    const float hiRatio = learnMaxRatio * learnMaxRatio;
    ForEachAssignedPair([&](const sAssignmentRecord& a, const sAssignmentRecord& b,
                            sMarkerDistance* r, float d) {
        const float lo = loRatio * r->restSquared;
        const float hi = hiRatio * r->restSquared;
        if (learning && chainTracked) {
            r->samples = std::min(r->samples + 1, 1000);
            // The extremes start at the rest value and are clamped, so one bad frame cannot push
            // them past the ratio limits.
            r->learnedMin = std::max(lo, std::min(d, r->learnedMin));
            r->learnedMax = std::min(hi, std::max(d, r->learnedMax));
        }
        // Both markers must have been tracked for more than 10 frames before the live range moves,
        // and it only ever widens. With minSquared 0.0064, a d of 0.0068 lowers it to 0.00612.
        if (chainTracked && a.trackedFrames > 10 && b.trackedFrames > 10) {
            if (d > lo && r->minSquared > 0.9f * d) {
                r->minSquared = 0.9f * d;
            } else if (d < hi && r->maxSquared < 1.1f * d) {
                r->maxSquared = 1.1f * d;
            }
        }
        r->last = d;
        return true;
    });
    for (int i = 0; i < mSize; ++i) {
        const CTrackMarker* m = mData[i];
        if (!m->current.assigned) continue;
        sMarkerDistance* r = markerDistances[i];
        const float residual = m->current.residual;
        // The square of half the marker's distance from the bone origin, comparable with the
        // squared residual. An offset of length 0.2 gives 0.01.
        const float half = 0.25f * (m->offset.x * m->offset.x + m->offset.y * m->offset.y +
                                    m->offset.z * m->offset.z);
        if (learning && chainTracked) {
            r->samples = std::min(r->samples + 1, 1000);
            r->learnedMax = std::min(half, std::max(residual, r->learnedMax));
        }
        if (chainTracked && m->current.trackedFrames > 10 && residual < half &&
            r->maxSquared < 1.1f * residual) {
            r->maxSquared = 1.1f * residual;
        }
        r->last = residual;
    }
}

// Replaces the ranges with the learned extremes plus a margin of 10 percent in distance, hence the
// factor applied twice. Records with fewer than 100 samples keep their range.
void CTrackMarkerSet::TightenDistanceRanges() {
    for (int k = 0; k < pairDistances.GetSize(); ++k) {
        sMarkerDistance* r = pairDistances[k];
        if (r->samples < 100) continue;
        r->minSquared = r->learnedMin * 0.9f * 0.9f;
        r->maxSquared = r->learnedMax * 1.1f * 1.1f;
    }
    for (int k = 0; k < markerDistances.GetSize(); ++k) {
        sMarkerDistance* r = markerDistances[k];
        if (r->samples >= 100) r->maxSquared = r->learnedMax * 1.1f * 1.1f;
    }
}

bool CTrackMarkerSet::CheckPairDistances(int assignedCount) {
    // With too few assigned markers the check passes untested: a set of five needs four.
    const int needed = std::max(2, mSize - 1);
    if (assignedCount < needed) return true;
    if (pairDistances.GetSize() != mSize * (mSize - 1) / 2) return true;  // no records
    return ForEachAssignedPair([](const sAssignmentRecord&, const sAssignmentRecord&,
                                  sMarkerDistance* r, float d) {
        if (d < r->minSquared || d > r->maxSquared) return false;
        r->last = d;
        return true;
    });
}

bool CTrackMarkerSet::CheckResiduals(int assignedCount, float scale) {
    if (assignedCount == 0) return false;
    // Residuals are squared, so scale is too: a scale of 2 turns a limit of 0.01 into 0.04.
    const float factor = scale * scale;
    for (int i = 0; i < mSize && i < markerDistances.GetSize(); ++i) {
        const sAssignmentRecord& a = mData[i]->current;
        if (!a.assigned) continue;
        sMarkerDistance* r = markerDistances[i];
        if (a.residual > factor * r->maxSquared) return false;
        r->last = a.residual;
    }
    return true;
}

// Empties the sets and hands them to the spares. Ownership is switched off around the removal so
// that the array doesn't delete sets now held elsewhere.
void CTrackMarkerSet::ClearRememberedAssignments() {
    for (int s = 0; s < rememberedAssignments.GetSize(); ++s) {
        CTargetSet* set = rememberedAssignments[s];
        if (set == nullptr) continue;
        set->RemoveAllKeepingStorage();
        spareAssignments.Add(set);
    }
    // The sets belong to the spares now.
    rememberedAssignments.SetOwnsItems(false);
    rememberedAssignments.RemoveAllKeepingStorage();
    rememberedAssignments.SetOwnsItems(true);
}

void CTrackMarkerSet::RememberAssignment(int count) {
    if (IsAssignmentRemembered(count)) return;
    CTargetSet* remembered = nullptr;
    const int spares = spareAssignments.GetSize();
    if (spares > 0) {
        remembered = spareAssignments[spares - 1];
        spareAssignments[spares - 1] = nullptr;  // taken: the shrink below must not delete it
        if (spares > 1) {
            spareAssignments.SetSize(spares - 1);
        } else {
            spareAssignments.RemoveAllKeepingStorage();
        }
    }
    if (remembered == nullptr) remembered = new CTargetSet(false);
    // Unassigned markers are stored as null, keeping entries aligned with marker order.
    for (int i = 0; i < mSize; ++i) {
        const sAssignmentRecord& a = mData[i]->current;
        remembered->Add(a.assigned ? a.frameMarker : nullptr);
    }
    rememberedAssignments.Add(remembered);
}

bool CTrackMarkerSet::IsAssignmentRemembered(int count) const {
    for (int s = 0; s < rememberedAssignments.GetSize(); ++s) {
        const CTargetSet* remembered = rememberedAssignments[s];
        // Sets are stored with one entry per track marker, so count must equal that number for a
        // match. Entries are compared by pointer, not by position or label.
        if (remembered->GetSize() != count) continue;
        bool same = true;
        for (int i = 0; i < mSize && same; ++i) {
            const sAssignmentRecord& a = mData[i]->current;
            const CMarker* mine = a.assigned ? a.frameMarker : nullptr;
            const CMarker* theirs = i < remembered->GetSize() ? (*remembered)[i] : nullptr;
            same = mine == theirs;
        }
        if (same) return true;
    }
    return false;
}

}  // namespace SkeletonSolver
