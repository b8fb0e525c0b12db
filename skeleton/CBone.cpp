/*
 * Keeps a bone's pose, matrices and markers consistent. Position and orientation are relative to
 * the parent; RebuildWorldMatrix turns them into the world matrix, UpdateTrackMarkers carries
 * marker offsets through that matrix, and UpdateResiduals measures the result against the assigned
 * positions, so a pose change needs them in that order, parents before children. Adding or
 * removing markers also refreshes the solve flags and marker distances. The interactive edits
 * start from the pose saved by BeginEdit and finish by copying the skeleton into its solved pose.
 */
#include "skeleton/CBone.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonTables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SkeletonSolver {
namespace {

void SetIdentity4x4(float M[16]) {
    // Multiples of 5 (0, 5, 10, 15) are the diagonal of a 4x4 matrix stored flat.
    for (int k = 0; k < 16; ++k) M[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

using BoneMath::Conjugate;
using BoneMath::Hamilton;

}  // namespace

char* BoneTypeName(int type, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    std::snprintf(buffer, size, "%s", BoneTypeNameOf(type));
    return buffer;
}

CBone::CBone() {
    // Both arrays lack a default initializer in the class, so they hold indeterminate values until
    // set here.
    SetIdentity4x4(worldMatrix);
    SetIdentity4x4(segmentScale);
    previousTransform.orientation.SetIdentity();
}

CBone::~CBone() = default;

void CBone::UpdateTrackMarkers(bool recursive) {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        CTrackMarker* m = trackMarkers[i];
        // Restarts from the fixed local offset, so repeated calls do not accumulate; worldMatrix
        // must already be current.
        m->worldPosition = m->offset;
        TransformPoint4x4InPlace(m->worldPosition, worldMatrix);
    }
    if (!recursive) return;
    for (int i = 0; i < children.GetSize(); ++i) children[i]->UpdateTrackMarkers(true);
}

void CBone::SetTypeDefaults() {
    swingLimit = -1.0f;
    // A maximum below the minimum is an empty range. It stays that way when the type has no row or
    // its twistDegrees is not positive; otherwise the range is symmetric, so 90 degrees gives
    // about -1.571 to 1.571.
    twistMax = -1.0f;
    twistMin = 1.0f;
    solveJointPosition = false;
    if (const JointLimitRow* row = FindJointLimitRow(typeId)) {
        swingLimit = row->swingLimit;
        if (row->twistDegrees > 0.0f) {
            twistMax = DegreesToRadiansF(row->twistDegrees);
            twistMin = -twistMax;
        }
        solveJointPosition = row->solveJointPosition;
    }
    SetDefaultJointSettings();
}

void CBone::SetDefaultJointSettings() {
    JointSettings& s = jointSettings;
    s = JointSettings();
    // JointSettings starts with translation free. Clearing it here leaves a type without a table
    // row with free rotation only.
    for (bool& flag : s.translationDof) flag = false;
    if (const JointSettingsRow* row = FindJointSettingsRow(typeId)) {
        for (int k = 0; k < 3; ++k) {
            s.translationDof[k] = row->translationDof[k];
            s.rotationDof[k] = row->rotationDof[k];
        }
        s.lengthDof = row->lengthDof;
        s.lengthAxis = row->lengthAxis;
    }
    // Without own markers, the free axes get a stiffness of 0.1 instead of 0. Borrowed markers do
    // not count, and the test uses the marker list as it is at the time of the call.
    if (trackMarkers.IsEmpty()) {
        for (int k = 0; k < 3; ++k) {
            if (s.translationDof[k]) s.translationStiffness[k] = 0.1f;
        }
        if (s.rotationDof[0] || s.rotationDof[1] || s.rotationDof[2]) s.rotationStiffness = 0.1f;
        if (s.lengthDof) s.lengthStiffness = 0.1f;
    }
    for (int i = 0; i < trackMarkers.GetSize(); ++i) trackMarkers[i]->translationWeight = 1.0f;
}

void CBone::RebuildWorldMatrix() {
    QuaternionToMatrix4x4(worldMatrix, orientation);
    worldMatrix[12] = position.x;
    worldMatrix[13] = position.y;
    worldMatrix[14] = position.z;
    worldMatrix[15] = 1.0f;
    // Uses the parent's matrix as it stands, so the parent must be rebuilt first; the recursive
    // update therefore handles a bone before its children.
    if (parent != nullptr) MultiplyMatrix4x4InPlace(worldMatrix, parent->worldMatrix);
}

void CBone::UpdateWorldMatrix(bool recursive) {
    RebuildWorldMatrix();
    if (!recursive) return;
    for (int i = 0; i < children.GetSize(); ++i) children[i]->UpdateWorldMatrix(true);
}

void CBone::UpdateResiduals(bool recursive) {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        sAssignmentRecord& a = trackMarkers[i]->current;
        // The value is squared: a marker 0.02 m from its assigned position gives 0.0004. Since
        // real residuals cannot be negative, -1 marks an unassigned marker.
        a.residual = a.assigned ? SquaredDistance3(a.assignedPosition, trackMarkers[i]->worldPosition)
                                : -1.0f;
    }
    if (!recursive) return;
    for (int i = 0; i < children.GetSize(); ++i) children[i]->UpdateResiduals(true);
}

void CBone::SetLength(float length) {
    if (children.IsEmpty()) return;
    const CVector3& first = children[0]->restOffset;
    const float current = std::sqrt(first.x * first.x + first.y * first.y + first.z * first.z);
    // A zero offset has no direction to scale and would make the ratio a division by zero.
    if (current == 0.0f) return;
    // The first child sets the ratio for all of them: going from 0.4 to 0.5 gives 1.25, so a
    // sibling offset of 0.2 becomes 0.25.
    const float ratio = length / current;
    for (int i = 0; i < children.GetSize(); ++i) {
        CBone* child = children[i];
        child->restOffset = CVector3(child->restOffset.x * ratio, child->restOffset.y * ratio,
                                     child->restOffset.z * ratio);
        // Puts the joint back at its rest offset, dropping any translation it had. Only matrices
        // are refreshed afterwards; marker world positions wait for UpdateTrackMarkers.
        child->position = child->restOffset;
    }
    UpdateWorldMatrix(true);
}

void CBone::PointChildAt(const CVector3& target, bool recursive) {
    if (children.IsEmpty()) return;
    float inverse[16];
    InvertAffine4x4(inverse, worldMatrix);
    CVector3 from = children[0]->WorldPosition();
    CVector3 to = target;
    // Both points go into the bone's local space, where the joint is the origin, so they serve as
    // directions from it.
    TransformPoint4x4InPlace(from, inverse);
    TransformPoint4x4InPlace(to, inverse);
    Quaternion q;
    QuaternionFromVectors(q, from, to, nullptr);
    // The correction was found in local space, so it is applied first and the existing orientation
    // after it.
    orientation = Hamilton(orientation, q);
    UpdateWorldMatrix(recursive);
}

void CBone::ResetToRestPose(bool recursive) {
    // The parent goes first because this bone's matrix is built from it. It is reset without
    // recursion, which would otherwise come back to this bone.
    if (solveWithParent && parent != nullptr) parent->ResetToRestPose(false);
    orientation.SetIdentity();
    position = restOffset;
    assignedCount = 0;
    quality = 0;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) trackMarkers[i]->current.ClearAssignment();
    trackCounter = 0;
    UpdateWorldMatrix(false);
    UpdateTrackMarkers(false);
    if (!recursive) return;
    for (int i = 0; i < children.GetSize(); ++i) children[i]->ResetToRestPose(true);
}

void CBone::ResetSubtreePose() {
    // Resets the pose and matrices only; unlike ResetToRestPose, it keeps assignments, counters
    // and marker world positions.
    position = restOffset;
    orientation.SetIdentity();
    UpdateWorldMatrix(false);
    for (int i = 0; i < children.GetSize(); ++i) children[i]->ResetSubtreePose();
}

void CBone::UpdateSolveFlags() {
    // Own and borrowed markers count alike: two own and one borrowed make 3, enough for position,
    // while a single marker already enables orientation. Solving with the parent also needs a
    // parent that has no markers of either kind.
    const int n = trackMarkers.GetSize() + borrowedMarkers.GetSize();
    canSolvePosition = n > 2;
    canSolveOrientation = n > 0;
    solveWithParent = n >= 3 && parent != nullptr && parent->trackMarkers.IsEmpty() &&
                      parent->borrowedMarkers.IsEmpty();
}

CTrackMarker* CBone::AddTrackMarker(const CMarker& frameMarker, int sizeClass, bool borrowed) {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    float inverse[16];
    InvertAffine4x4(inverse, worldMatrix);
    auto* marker = new CTrackMarker(this);
    const int skeletonId = skeleton != nullptr ? skeleton->id : 0;
    // Skeleton 2 and frame marker 5 give 0x20005. The mask keeps a large or negative marker id out
    // of the skeleton's half, and unsigned arithmetic keeps the shift well defined.
    marker->id = static_cast<int>((static_cast<unsigned>(skeletonId) << 16) |
                                  (static_cast<unsigned>(frameMarker.id) & 0xFFFFu));
    marker->current.frameMarkerNumber = static_cast<int>(frameMarker.number);
    marker->worldPosition = frameMarker.position;
    marker->offset = frameMarker.position;
    // Stores the position in bone space, so UpdateTrackMarkers gives back the same world position
    // while the pose is unchanged.
    TransformPoint4x4InPlace(marker->offset, inverse);
    marker->sizeClass = sizeClass;
    if (borrowed) {
        // A borrowed marker is a separate object owned by this bone. It only points to the
        // skeleton's marker and is not added to the skeleton's set.
        marker->link = skeleton != nullptr ? skeleton->trackMarkers.FindByMarkerNumber(frameMarker.id)
                                           : nullptr;
        borrowedMarkers.Add(marker);
    } else {
        trackMarkers.Add(marker);
    }
    UpdateSolveFlags();
    if (!borrowed) {
        trackMarkers.RebuildDistances();
        if (skeleton != nullptr) skeleton->trackMarkers.Add(marker);
    }
    return marker;
}

void CBone::RemoveTrackMarker(CTrackMarker* marker) {
    if (marker == nullptr) return;
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    const int before = trackMarkers.GetSize() + borrowedMarkers.GetSize();
    trackMarkers.Remove(marker, false);
    borrowedMarkers.Remove(marker, false);
    // An unchanged total means neither list held the marker, so it must not be deleted here.
    if (trackMarkers.GetSize() + borrowedMarkers.GetSize() == before) return;  // not this bone's
    if (skeleton != nullptr) {
        skeleton->trackMarkers.Remove(marker, false);
        skeleton->UnlinkBorrowedMarkers(marker);
    }
    UpdateSolveFlags();
    trackMarkers.RebuildDistances();
    // Deletion comes last because the skeleton's set and the borrowed links are searched by this
    // pointer first.
    delete marker;
}

CTrackMarker* CBone::TrackMarkerAt(int index) const {
    if (index < 0) return nullptr;
    if (index < trackMarkers.GetSize()) return trackMarkers[index];
    // With 3 own and 2 borrowed markers, index 4 becomes borrowed index 1 and index 5 gives null.
    index -= trackMarkers.GetSize();
    return index < borrowedMarkers.GetSize() ? borrowedMarkers[index] : nullptr;
}

float CBone::MarkerSpread() const {
    const bool hand = typeId == 9 || typeId == 13;
    const TemplateRow& flags = TemplateFlags(skeleton != nullptr ? skeleton->typeCode : 0);
    if (hand && flags.handGathersBorrowed) {
        // The temporary set is non-owning, so its destruction leaves the gathered markers alive.
        // This branch wins when both template flags are set.
        CTrackMarkerSet gathered(false);
        gathered.Append(trackMarkers);
        gathered.Append(borrowedMarkers);
        return gathered.GetSize() < 2 ? -1.0f : gathered.MaxOffsetDistance();
    }
    if (hand && flags.fullFingers) {
        CTrackMarkerSet gathered(false);
        gathered.Append(trackMarkers);
        gathered.Append(borrowedMarkers);
        for (int c : {0, 1, 4}) {
            if (c < children.GetSize()) gathered.Append(children[c]->trackMarkers);
        }
        const float spread = gathered.GetSize() < 2 ? -1.0f : gathered.MaxOffsetDistance();
        // The factor also scales the -1 for too few markers to -2.25, so callers should test for a
        // negative value.
        return spread * 2.25f;
    }
    return trackMarkers.GetSize() < 2 ? -1.0f : trackMarkers.MaxOffsetDistance();
}

void CBone::CopyToSolvedPose() {
    if (skeleton != nullptr) skeleton->solvedPose.CopyFromSkeleton(*skeleton);
}

void CBone::BeginEdit() {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    // Later edits are computed from this snapshot rather than the current pose, so repeating a
    // drag with a growing offset does not add up the earlier steps.
    editStart.position = position;
    editStart.orientation = orientation;
    std::memcpy(editStart.matrix, worldMatrix, sizeof(worldMatrix));
}

void CBone::TranslateFromEditStart(const CVector3& d) {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    // Only a root can be moved this way, so d is in world axes.
    if (parent != nullptr) return;
    position = CVector3(editStart.position.x + d.x, editStart.position.y + d.y,
                        editStart.position.z + d.z);
    UpdateWorldMatrix(true);
    UpdateTrackMarkers(true);
    CopyToSolvedPose();
}

void CBone::TranslateInWorld(const CVector3& d) {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    if (skeleton == nullptr || skeleton->bones.IsEmpty()) return;
    float rotation[16];
    std::memcpy(rotation, editStart.matrix, sizeof(rotation));
    // Only the rotation may act on d, since it is a displacement. It is read along this bone's
    // axes at the start of the edit, then moves the whole skeleton through its root.
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    CVector3 turned = d;
    TransformPoint4x4InPlace(turned, rotation);
    CBone* root = skeleton->bones[0];
    // Uses the root's own snapshot, so BeginEdit must have run on the root as well as on this
    // bone.
    root->position = CVector3(root->editStart.position.x + turned.x,
                              root->editStart.position.y + turned.y,
                              root->editStart.position.z + turned.z);
    root->UpdateWorldMatrix(true);
    root->UpdateTrackMarkers(true);
    CopyToSolvedPose();
}

void CBone::RotateInWorld(const Quaternion& r) {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    Quaternion w0;
    QuaternionFromMatrix4x4(w0, editStart.matrix);
    // The conjugate is the inverse only for a unit quaternion.
    w0.Normalize();
    // The start orientation times the inverse of w0 cancels to the inverse parent rotation. The
    // new world rotation is therefore w0 followed by r, which turns the bone about world axes.
    orientation = Hamilton(Hamilton(Hamilton(editStart.orientation, Conjugate(w0)), r), w0);
    UpdateWorldMatrix(true);
    UpdateTrackMarkers(true);
    CopyToSolvedPose();
}

void CBone::RotateFromEditStart(const Quaternion& r) {
    ScopedLock guard(skeleton != nullptr ? &skeleton->skeletonLock : nullptr);
    // Here r is applied before the start orientation, so it turns about the bone's own axes,
    // unlike RotateInWorld.
    orientation = Hamilton(editStart.orientation, r);
    UpdateWorldMatrix(true);
    UpdateTrackMarkers(true);
    CopyToSolvedPose();
}

char* CBone::GetQualifiedName(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) return buffer;
    // Type names longer than 19 characters are cut to fit.
    char typeName[20];
    BoneTypeName(typeId, typeName, sizeof(typeName));
    std::snprintf(buffer, size, "%s-%s", skeleton != nullptr ? skeleton->name : "", typeName);
    return buffer;
}

void CBone::RecordPositionHistory(float time) {
    // Keeps samples at least 0.1 apart. The absolute value lets recording continue when time jumps
    // backwards.
    if (std::fabs(time - positionHistoryTime) < 0.1f) return;
    // Drops the oldest entry at index 0 and frees index 9 for the newest.
    for (int i = 0; i < 9; ++i) positionHistory[i] = positionHistory[i + 1];
    positionHistory[9] = WorldPosition();
    positionHistoryTime = time;
}

bool CBone::IsStationary() const {
    const float height = skeleton != nullptr ? skeleton->height : kReferenceHeight;
    const float limit = 0.2f * height / kReferenceHeight;
    // Slot 5 is four samples older than the newest and holds a recorded position only after five
    // records. At the reference height the limit is 0.2, compared as 0.04 squared; half the height
    // halves the limit to 0.1.
    return SquaredDistance3(WorldPosition(), positionHistory[5]) <= limit * limit;
}

}  // namespace SkeletonSolver
