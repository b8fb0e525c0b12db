#include "skeleton/CFinger.h"

#include "core/Matrix4x4.h"
#include "skeleton/BoneMath.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/SkeletonTables.h"

#include <algorithm>
#include <cmath>

namespace SkeletonSolver {
namespace {

using BoneMath::Hamilton;

Quaternion AboutY(float angle) {
    Quaternion q;
    QuaternionFromYRotation(q, angle);
    return q;
}

Quaternion AboutZ(float angle) {
    Quaternion q;
    QuaternionFromZRotation(q, angle);
    return q;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }

// The angle between two 2D directions (normalised here; acos of the clamped
// dot product), negative when the cross term is negative. Zero directions
// give a value that is not a number.
float SignedPlanarAngle(float ax, float ay, float bx, float by, float cross) {
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    float c = (ax / la) * (bx / lb) + (ay / la) * (by / lb);
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    const float angle = std::acos(c);
    return cross < 0.0f ? -angle : angle;
}

CVector3 InFrameOf(const CVector3& p, const float M[16]) {
    float inverse[16];
    InvertAffine4x4(inverse, M);
    CVector3 out = p;
    TransformPoint4x4InPlace(out, inverse);
    return out;
}

CFinger* FingerChild(const CBone& bone) {
    if (bone.children.IsEmpty() || !bone.children[0]->IsFinger()) return nullptr;
    return static_cast<CFinger*>(bone.children[0]);
}

// Bend (about Z, from the x-y projections) or spread (about Y, from the x-z
// projections) that turns tip towards target as seen in a frame.
float BendAngle(const CVector3& tip, const CVector3& target) {
    return SignedPlanarAngle(tip.x, tip.y, target.x, target.y, tip.x * target.y - tip.y * target.x);
}
float SpreadAngle(const CVector3& tip, const CVector3& target) {
    return SignedPlanarAngle(tip.x, tip.z, target.x, target.z, tip.z * target.x - tip.x * target.z);
}

// Turns bone about its own joint by the world rotation turn: its world
// rotation becomes turn after the present one, its joint stays.
void TurnInWorld(CBone& bone, const Quaternion& turn) {
    Quaternion world, parentWorld;
    QuaternionFromMatrix4x4(world, bone.worldMatrix);
    QuaternionFromMatrix4x4(parentWorld, bone.parent->worldMatrix);
    const Quaternion parentInverse(-parentWorld.x, -parentWorld.y, -parentWorld.z, parentWorld.w);
    bone.orientation = Hamilton(parentInverse, Hamilton(turn, world));
    bone.UpdateWorldMatrix(true);
    bone.UpdateTrackMarkers(true);
}

CVector3 Minus(const CVector3& a, const CVector3& b) { return CVector3(a.x - b.x, a.y - b.y, a.z - b.z); }
bool IsFiniteTurn(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A step of 0.8 x angle, cut so that accumulated stays inside [lo, hi];
// accumulated is advanced by the step. A degenerate angle (not a number)
// propagates.
float LimitedStep(float angle, float& accumulated, float lo, float hi) {
    const float wanted = accumulated + 0.8f * angle;
    const float reached = Clamp(wanted, lo, hi);
    const float step = reached - accumulated;
    accumulated = reached;
    return step;
}

}  // namespace

CFinger::CFinger()
    : bendMin(DegreesToRadiansF(-90.0f)),
      bendMax(DegreesToRadiansF(90.0f)),
      spreadMin(DegreesToRadiansF(-18.0f)),
      spreadMax(DegreesToRadiansF(18.0f)) {}

CFinger::~CFinger() { delete tipMarker; }

void CFinger::UpdateTrackMarkers(bool recursive) {
    if (tipMarker != nullptr) {
        tipMarker->worldPosition = tipMarker->offset;
        TransformPoint4x4InPlace(tipMarker->worldPosition, worldMatrix);
    }
    CBone::UpdateTrackMarkers(recursive);
}

void CFinger::SetTypeDefaults() {
    const FingerRow* row = FindFingerRow(typeId);
    if (row == nullptr) return;
    bendMin = DegreesToRadiansF(row->bendMin);
    bendMax = DegreesToRadiansF(row->bendMax);
    spreadMin = DegreesToRadiansF(row->spreadMin);
    spreadMax = DegreesToRadiansF(row->spreadMax);
    if (!std::isnan(row->coupling)) coupling = row->coupling;
    if (!std::isnan(row->blendWeight)) blendWeight = row->blendWeight;
}

void CFinger::DeleteTipMarker() {
    if (tipMarker == nullptr) return;
    if (skeleton != nullptr) {
        skeleton->trackMarkers.Remove(tipMarker, false);
        skeleton->UnlinkBorrowedMarkers(tipMarker);
    }
    delete tipMarker;
    tipMarker = nullptr;
}

void CFinger::UpdateVirtualMarker() {
    DeleteTipMarker();
    const CVector3* offset = FingertipOffset(typeId);
    if (offset == nullptr) return;
    tipMarker = new CTrackMarker(this);
    tipMarker->offset = *offset;
    tipMarker->id = TipMarkerId();
    tipMarker->worldPosition = tipMarker->offset;
    TransformPoint4x4InPlace(tipMarker->worldPosition, worldMatrix);
    if (skeleton != nullptr) skeleton->trackMarkers.Add(tipMarker);
}

void CFinger::ScaleToHeight(float scale) {
    const CVector3* offset = FingertipOffset(typeId);
    if (tipMarker == nullptr || offset == nullptr) return;
    tipMarker->offset = CVector3(offset->x * scale, offset->y * scale, offset->z * scale);
    tipMarker->worldPosition = tipMarker->offset;
    TransformPoint4x4InPlace(tipMarker->worldPosition, worldMatrix);
}

int CFinger::TipMarkerId() const {
    const int skeletonId = skeleton != nullptr ? skeleton->id : 0;
    const int number = FingertipNumber(skeleton != nullptr ? skeleton->typeCode : 0, typeId);
    return static_cast<int>((static_cast<unsigned>(skeletonId) << 16) | static_cast<unsigned>(number));
}

void CFinger::PlaceFingerChain() {
    if (!solved || trackMarkers.IsEmpty() || parent == nullptr) return;
    const CTrackMarker* marker = trackMarkers[0];
    if (!marker->current.assigned) return;
    const CVector3 seen = InFrameOf(marker->current.assignedPosition, parent->worldMatrix);
    CVector3 d(seen.x - restOffset.x, seen.y - restOffset.y, seen.z - restOffset.z);
    if (quality >= 80) {
        lastDirection = d;
    } else if (lastDirection.IsZero()) {
        lastDirection = d;
    } else {
        d = lastDirection;
    }
    const CVector3& o = marker->offset;
    const float bend = Clamp(SignedPlanarAngle(o.x, o.y, d.x, d.y, o.x * d.y - o.y * d.x), bendMin,
                             bendMax);
    const float spread = Clamp(SignedPlanarAngle(o.x, o.z, d.x, d.z, o.z * d.x - o.x * d.z),
                               spreadMin, spreadMax);
    orientation = Hamilton(AboutY(spread), AboutZ(bend));
    const bool thumb = typeId == kFirstFingerType || typeId == kFirstRightFingerType;
    CFinger* joint = FingerChild(*this);
    for (int k = 0; k < 2 && joint != nullptr; ++k) {
        if (thumb) {
            joint->orientation =
                AboutY(Clamp(spread * joint->coupling, joint->spreadMin, joint->spreadMax));
        } else {
            joint->orientation =
                AboutZ(Clamp(bend * joint->coupling, joint->bendMin, joint->bendMax));
        }
        joint->solveStage = solveStage;
        joint->trackCounter = trackCounter;
        joint = FingerChild(*joint);
    }
    UpdateWorldMatrix(true);
}

void CFinger::BlendFingerChain(CFinger& target, const CFinger& a, const CFinger& b, float w) {
    const CFinger& source = w <= 0.5f ? a : b;
    const int stage = source.solveStage;
    const int counter = source.trackCounter;
    CFinger* t = &target;
    const CFinger* pa = &a;
    const CFinger* pb = &b;
    for (int k = 0; k < 3 && t != nullptr && pa != nullptr && pb != nullptr; ++k) {
        QuaternionSlerp(t->orientation, pa->orientation, pb->orientation, w);
        t->solveStage = stage;
        t->trackCounter = counter;
        t = FingerChild(*t);
        pa = FingerChild(*pa);
        pb = FingerChild(*pb);
    }
    target.UpdateWorldMatrix(true);
}

void CFinger::PlaceHandFingerChain() {
    const HandChainRow* limits = FindHandChainRow(typeId);
    CFinger* j2 = FingerChild(*this);
    CFinger* j3 = j2 != nullptr ? FingerChild(*j2) : nullptr;
    if (limits == nullptr || j3 == nullptr || parent == nullptr) return;
    if (typeId == kFirstFingerType || typeId == kFirstRightFingerType) {
        PlaceHandThumb(*j2, *j3);
        return;
    }
    CTrackMarker* tip = nullptr;
    for (int k = 0; k < 2 && k < j3->trackMarkers.GetSize() && tip == nullptr; ++k) {
        const sAssignmentRecord& a = j3->trackMarkers[k]->current;
        if (a.assigned && a.frameMarker != nullptr) tip = j3->trackMarkers[k];
    }
    if (tip == nullptr) return;
    const CVector3 target = tip->current.frameMarker->position;

    const float s = DegreesToRadiansF(limits->spread);
    const float j1Lo = DegreesToRadiansF(limits->j1Min), j1Hi = DegreesToRadiansF(limits->j1Max);
    const float j2Lo = DegreesToRadiansF(limits->j2Min), j2Hi = DegreesToRadiansF(limits->j2Max);
    const float j3Lo = DegreesToRadiansF(limits->j3Min), j3Hi = DegreesToRadiansF(limits->j3Max);

    // A third joint fitted to its markers this frame is fitted again where the
    // chain puts it, so the pose it keeps is the fitted one. Left bent towards
    // one marker only, it would be turned away from its fit, and the next
    // frame's fit would fail the rotation-rate check against that pose.
    const bool keepFitted = j3->solved;

    ResetSubtreePose();
    UpdateTrackMarkers(true);
    float spread = 0.0f, bend1 = 0.0f, bend2 = 0.0f, bend3 = 0.0f;
    for (int pass = 0; pass < 10; ++pass) {
        // a. spread of the first joint, in the hand's frame
        CVector3 t = InFrameOf(tip->worldPosition, parent->worldMatrix);
        CVector3 g = InFrameOf(target, parent->worldMatrix);
        float step = LimitedStep(SpreadAngle(t, g), spread, -s, s);
        orientation = Hamilton(orientation, AboutY(step));
        UpdateWorldMatrix(true);
        UpdateTrackMarkers(true);
        // b. bend of the first joint, in the hand's frame
        t = InFrameOf(tip->worldPosition, parent->worldMatrix);
        step = LimitedStep(BendAngle(t, g), bend1, j1Lo, j1Hi);
        orientation = Hamilton(orientation, AboutZ(step));
        UpdateWorldMatrix(true);
        UpdateTrackMarkers(true);
        // c. bend of the second joint, in the first joint's frame
        t = InFrameOf(tip->worldPosition, worldMatrix);
        g = InFrameOf(target, worldMatrix);
        step = LimitedStep(BendAngle(t, g), bend2, j2Lo, j2Hi);
        j2->orientation = Hamilton(AboutZ(step), j2->orientation);
        j2->UpdateWorldMatrix(true);
        j2->UpdateTrackMarkers(true);
        // d. bend of the third joint, in the second joint's frame
        t = InFrameOf(tip->worldPosition, j2->worldMatrix);
        g = InFrameOf(target, j2->worldMatrix);
        step = LimitedStep(BendAngle(t, g), bend3, j3Lo, j3Hi);
        j3->orientation = Hamilton(AboutZ(step), j3->orientation);
        j3->UpdateWorldMatrix(true);
        j3->UpdateTrackMarkers(true);
    }
    if (keepFitted) {
        const Quaternion placed = j3->orientation;
        if (!j3->FitToAssignedMarkers(true, 2.0f)) {
            j3->orientation = placed;
            j3->UpdateWorldMatrix(true);
            j3->UpdateTrackMarkers(true);
        }
    }
}

// Skeleton creation fixes the thumb's two markers on its third joint with the
// first joint at rest and the whole turn of the thumb in the second joint
// (pointed at the tip marker). Bends about the joints' Z axes from rest, as
// the other fingers are placed, cannot take that pose back: both thumbs were
// placed some 2.5 cm from their markers even standing still, near enough to
// the first knuckle marker for the thumb to take it once its tip was hidden.
// So the thumb is placed in the form the creation gave it.
void CFinger::PlaceHandThumb(CFinger& j2, CFinger& j3) {
    const CTrackMarker* seen[2] = {nullptr, nullptr};
    int count = 0;
    for (int k = 0; k < j3.trackMarkers.GetSize() && count < 2; ++k) {
        const sAssignmentRecord& a = j3.trackMarkers[k]->current;
        if (a.assigned && a.frameMarker != nullptr) seen[count++] = j3.trackMarkers[k];
    }
    if (count == 0) return;
    if (count == 1) {
        // The thumb keeps its pose in the hand; the second joint turns by the
        // shortest arc that brings the seen marker to where it is seen, and
        // the hidden one stays where the thumb has been carrying it.
        const CVector3 pivot = j2.WorldPosition();
        Quaternion turn;
        QuaternionFromVectors(turn, Minus(seen[0]->worldPosition, pivot),
                              Minus(seen[0]->current.frameMarker->position, pivot), nullptr);
        if (IsFiniteTurn(turn)) TurnInWorld(j2, turn);
        return;
    }
    // Both seen: the creation's form, found again from rest.
    ResetSubtreePose();
    UpdateTrackMarkers(true);
    const CVector3 pivot = j2.WorldPosition();
    const CVector3 placed[2] = {Minus(seen[0]->worldPosition, pivot), Minus(seen[1]->worldPosition, pivot)};
    const CVector3 wanted[2] = {Minus(seen[0]->current.frameMarker->position, pivot),
                                Minus(seen[1]->current.frameMarker->position, pivot)};
    // The marker farther from the joint gives the direction, the other the
    // turn about it.
    const int up = SquaredDistance3(placed[0], CVector3()) >= SquaredDistance3(placed[1], CVector3()) ? 0 : 1;
    Quaternion turn;
    QuaternionFromUpAndHeadingPairs(turn, placed[up], placed[1 - up], wanted[up], wanted[1 - up]);
    if (IsFiniteTurn(turn)) TurnInWorld(j2, turn);
}

// ---- Entries on CBone ----

void CBone::UpdateFingerBones() {
    if (typeId != 9 && typeId != 13) return;
    if (skeleton == nullptr || !TemplateFlags(skeleton->typeCode).fullFingers) return;
    if (children.GetSize() < 5) return;
    CFinger* chain[5];
    for (int i = 0; i < 5; ++i) {
        if (!children[i]->IsFinger()) return;
        chain[i] = static_cast<CFinger*>(children[i]);
    }
    chain[0]->PlaceFingerChain();
    chain[1]->PlaceFingerChain();
    chain[4]->PlaceFingerChain();
    CFinger::BlendFingerChain(*chain[2], *chain[1], *chain[4], 0.33f);
    CFinger::BlendFingerChain(*chain[3], *chain[1], *chain[4], 0.66f);
}

void CBone::UpdateHandFingers() {
    if (typeId != 1 || skeleton == nullptr || !TemplateFlags(skeleton->typeCode).handOnly) return;
    for (int i = 0; i < children.GetSize(); ++i) {
        if (children[i]->IsFinger()) static_cast<CFinger*>(children[i])->PlaceHandFingerChain();
    }
}

}  // namespace SkeletonSolver
