/*
 * Builds, copies, rescales and clears a skeleton, and answers questions about its bones, markers
 * and selection. Bones come from a template table or from another skeleton, and both paths add
 * them through AppendBone, which can link a bone only to a parent already in the set. That
 * parents-first order lets later loops refresh matrices bone by bone. After a build or copy the
 * sequence is bones, world matrices, markers, then both poses, since each step reads the one
 * before. Rest offsets are stored at the current height, so height and offsets must change
 * together.
 */
#include "skeleton/CSkeleton.h"

#include "core/Matrix4x4.h"
#include "skeleton/CFinger.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonTables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SkeletonSolver {
namespace {

float Length(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Leaves bone, link and selection alone: the first two point into one particular skeleton, so the
// copy must get its own.
void CopyMarkerValues(CTrackMarker& to, const CTrackMarker& from) {
    to.id = from.id;
    to.offset = from.offset;
    to.translationWeight = from.translationWeight;
}

}  // namespace

// The name is formed once from the id; a later SetID does not change it.
CSkeleton::CSkeleton(int id_) : id(id_) { std::snprintf(name, sizeof(name), "Skeleton%d", id); }

// The id starts at 0 and is read from the source only once its lock is held. Rest offsets are
// taken as they are, already at the source's height, so the copy sets height directly; going
// through SetHeight would scale them a second time.
CSkeleton::CSkeleton(const CSkeleton& source) : id(0) {
    ScopedLock guard(source.skeletonLock);
    id = source.id;
    typeCode = source.typeCode;
    std::memcpy(name, source.name, sizeof(name));
    name[kNameSize - 1] = '\0';
    std::memcpy(comment, source.comment, sizeof(comment));
    comment[kCommentSize - 1] = '\0';
    height = source.height;

    for (int i = 0; i < source.bones.GetSize(); ++i) {
        const CBone* from = source.bones[i];
        const int kind = from->BoneKind();
        if (kind != 1 && kind != 2) continue;
        // The parent is passed on by type, not by pointer, so that AppendBone finds this
        // skeleton's own bone. Going through the source in its own order keeps parents ahead of
        // their children.
        const int parentType = from->parent != nullptr ? from->parent->typeId : 0;
        CBone* bone = AppendBone(from->typeId, parentType, from->restOffset, kind == 2);
        bone->swingLimit = from->swingLimit;
        bone->twistMax = from->twistMax;
        bone->twistMin = from->twistMin;
        bone->jointSettings = from->jointSettings;
        bone->solveJointPosition = from->solveJointPosition;
        if (kind == 2) {
            // Kind 2 made AppendBone create a CFinger, so both casts match the real objects.
            const auto* f = static_cast<const CFinger*>(from);
            auto* finger = static_cast<CFinger*>(bone);
            finger->bendMin = f->bendMin;
            finger->bendMax = f->bendMax;
            finger->spreadMin = f->spreadMin;
            finger->spreadMax = f->spreadMax;
            finger->coupling = f->coupling;
            finger->blendWeight = f->blendWeight;
        }
        // An own marker goes into two lists: the bone's set, which owns it, and the skeleton's
        // list, which only refers to it. The borrowed markers below are separate objects and stay
        // out of the skeleton's list.
        for (int m = 0; m < from->trackMarkers.GetSize(); ++m) {
            auto* marker = new CTrackMarker(bone);
            CopyMarkerValues(*marker, *from->trackMarkers[m]);
            bone->trackMarkers.Add(marker);
            trackMarkers.Add(marker);
        }
        for (int m = 0; m < from->borrowedMarkers.GetSize(); ++m) {
            auto* marker = new CTrackMarker(bone);
            CopyMarkerValues(*marker, *from->borrowedMarkers[m]);
            bone->borrowedMarkers.Add(marker);
        }
        bone->UpdateVirtualMarker();
        bone->ScaleToHeight(height / kReferenceHeight);
        bone->UpdateSolveFlagsFromMarkers();
        // The learning ratios are in place before the distances are rebuilt for the new marker
        // set.
        bone->trackMarkers.learnMinRatio = from->trackMarkers.learnMinRatio;
        bone->trackMarkers.learnMaxRatio = from->trackMarkers.learnMaxRatio;
        bone->trackMarkers.RebuildDistances();
        // Copied last, so that the source's scale stands whatever the calls above have set.
        std::memcpy(bone->segmentScale, from->segmentScale, sizeof(bone->segmentScale));
    }
    // Borrowed markers link once every bone's own markers exist, so that a
    // marker borrowed from a later bone finds its twin as in the source.
    for (int i = 0; i < bones.GetSize(); ++i) {
        CTrackMarkerSet& borrowed = bones[i]->borrowedMarkers;
        for (int m = 0; m < borrowed.GetSize(); ++m) {
            borrowed[m]->link = trackMarkers.FindByMarkerNumber(borrowed[m]->id);
        }
    }
    // Matrices first, then the markers placed by them, then the poses, which are snapshots of the
    // bones and would otherwise keep outdated matrices.
    RebuildRootMatrices();
    if (!bones.IsEmpty()) bones[0]->UpdateTrackMarkers(true);
    solvedPose.InitFromSkeleton(*this);
    completePose.InitFromSkeleton(*this);
}

CSkeleton::~CSkeleton() { DeleteBones(); }

void CSkeleton::DeleteBones() {
    // The list does not own its markers; the bones delete them. Emptying it first means it never
    // holds pointers to deleted markers.
    trackMarkers.RemoveAll();
    bones.Clear();
}

bool CSkeleton::HasFingers(int code) { return TemplateFlags(code).hasFingers; }
bool CSkeleton::HasToeMarkers(int code) { return TemplateFlags(code).hasToeMarkers; }
bool CSkeleton::UsesVariantLayout(int code) { return TemplateFlags(code).variantLayout; }

void CSkeleton::DefaultBoneOffset(int index, CVector3& out) {
    const BoneRow* row = FindBoneRow(index + 1);
    out = row != nullptr ? row->offset : CVector3();
}

// The type is set before the bone enters the set, because the set's map leads from type to index.
// Position starts at the rest offset, and the set owns the new bone.
CBone* CSkeleton::AppendBone(int type, int parentType, const CVector3& offset, bool finger) {
    CBone* bone = finger ? static_cast<CBone*>(new CFinger()) : new CBone();
    bone->skeleton = this;
    bone->SetType(type);
    bone->restOffset = offset;
    bone->position = offset;
    if (type == 1) bone->checkUpsideDown = true;
    bones.AddBone(bone);
    // A parent type of 0, one beyond the map or an entry without a valid index leaves the bone
    // without a parent. The comparison with bone stops it from becoming its own child, which could
    // happen for the first bone if the map entry reads index 0; the recursive matrix update would
    // then never end.
    if (parentType > 0 && parentType < bones.Map().GetSize()) {
        const int index = bones.Map()[parentType];
        if (index >= 0 && index < bones.GetSize() && bones[index] != bone) {
            CBone* parent = bones[index];
            parent->children.Add(bone);
            bone->parent = parent;
        }
    }
    return bone;
}

void CSkeleton::RebuildRootMatrices() {
    if (bones.IsEmpty()) return;
    bones[0]->UpdateWorldMatrix(true);
}

// Each type in the template's list needs a row in the bone table, and a parent has to be listed
// before its children to be linked. An unusable height still gives a complete skeleton, left at
// the reference height.
bool CSkeleton::CreateBones(int newTypeCode, float newHeight) {
    DeleteBones();
    typeCode = newTypeCode;
    for (int type : TemplateBoneTypes(newTypeCode)) {
        const BoneRow* row = FindBoneRow(type);
        CBone* bone = AppendBone(type, row->parent, row->offset, type >= kFirstFingerType);
        bone->UpdateVirtualMarker();
    }
    RebuildRootMatrices();
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->SetTypeDefaults();
    // The default offsets are made for the reference height.
    height = kReferenceHeight;
    SetHeight(newHeight);
    solvedPose.InitFromSkeleton(*this);
    completePose.InitFromSkeleton(*this);
    return true;
}

void CSkeleton::SetHeight(float newHeight) {
    if (!std::isfinite(newHeight) || newHeight <= 0.0f) return;
    // Offsets scale from the current height: going from 1.8 to 0.9 gives 0.5 and halves them.
    // ScaleToHeight below instead takes the factor from the reference height, so the two ratios
    // are not interchangeable.
    const float ratio = newHeight / height;
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        bone->restOffset = CVector3(bone->restOffset.x * ratio, bone->restOffset.y * ratio,
                                    bone->restOffset.z * ratio);
        // Posed positions are dropped for the rest offset while orientations stay. The poses are
        // not refreshed here; CreateBones does that afterwards.
        bone->position = bone->restOffset;
        bone->UpdateWorldMatrix(false);
        bone->ScaleToHeight(newHeight / kReferenceHeight);
        bone->UpdateTrackMarkers(false);
    }
    height = newHeight;
}

// Compares the distance to a bone's first child with the default distance at the current height
// and stores the ratio as a stretch for the segment. With a default of 0.2 at the reference height
// and a skeleton half that tall, 0.1 is expected; a child at 0.12 gives r = 1.2. Bones without
// children and types not listed in the switch keep their scale.
void CSkeleton::UpdateBoneScaleFactors() {
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        if (bone->children.IsEmpty()) continue;
        const CBone* child = bone->children[0];
        CVector3 d;
        DefaultBoneOffset(child->typeId - 1, d);
        const float reference = Length(d) * height / kReferenceHeight;
        if (reference == 0.0f) continue;  // no default length to compare with
        const float r = Length(child->restOffset) / reference;
        float sx, sy;
        // The type decides which axis is stretched: with r = 1.2, type 2 gets y = 1.2, type 3 gets
        // y = 1.32 and type 6 gets x = 1.2.
        switch (bone->typeId) {
            case 2: case 4: case 14: case 15: case 18: case 19:
                sx = 1.0f;
                sy = r;
                break;
            case 3:
                sx = 1.0f;
                sy = 1.1f * r;
                break;
            case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
                sx = r;
                sy = 1.0f;
                break;
            default:
                continue;
        }
        // A diagonal 4x4 matrix: x and y carry the stretch, z and the last element stay 1.
        std::memset(bone->segmentScale, 0, sizeof(bone->segmentScale));
        bone->segmentScale[0] = sx;
        bone->segmentScale[5] = sy;
        bone->segmentScale[10] = 1.0f;
        bone->segmentScale[15] = 1.0f;
    }
}

void CSkeleton::ResetJointSettings() {
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->SetDefaultJointSettings();
}

void CSkeleton::ApplyTypeBoneFactors(int code) {
    // Tests the code passed in, not the skeleton's own typeCode. For other templates
    // excludeFingers keeps its value too.
    if (!TemplateFlags(code).handOnly) return;
    excludeFingers = false;
    for (int type : TemplateBoneTypes(code)) {
        if (FingertipOffset(type) == nullptr) continue;
        CBone* tip = bones.FindBoneExact(type);
        if (tip == nullptr) continue;
        tip->trackMarkers.learnMinRatio = 0.9f;
        tip->trackMarkers.learnMaxRatio = 1.1f;
    }
}

// Relies on parents standing before their children, since each matrix is refreshed singly.
// solvedPose is left as it was; only completePose takes the rest pose.
void CSkeleton::ResetToRestPose() {
    for (int i = 0; i < bones.GetSize(); ++i) {
        CBone* bone = bones[i];
        bone->position = bone->restOffset;
        bone->orientation.SetIdentity();
        bone->UpdateWorldMatrix(false);
        bone->UpdateTrackMarkers(false);
    }
    completePose.CopyFromSkeleton(*this);
}

void CSkeleton::GetBoundingBox(CVector3& min, CVector3& max) const {
    // The limits start inverted, so the first point taken sets both. fmin and fmax return the
    // other operand when one is NaN, so a NaN coordinate does not spread into the box.
    CVector3 lo(1e6f, 1e6f, 1e6f), hi(-1e6f, -1e6f, -1e6f);
    auto take = [&](const CVector3& p) {
        lo = CVector3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = CVector3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    };
    bool extended = false;
    const float scale = height / kReferenceHeight;
    for (int i = 0; i < bones.GetSize(); ++i) {
        const int type = bones[i]->typeId;
        if (type == 0) continue;
        const CTransform* t = solvedPose.FindTransform(type);
        if (t == nullptr) continue;
        // Elements 12 to 14 are the translation row, the bone's origin in world space.
        take(CVector3(t->matrix[12], t->matrix[13], t->matrix[14]));
        for (const BoundsExtensionRow& row : BoundsExtensionRows()) {
            if (row.type != type) continue;
            // Extension points are given in the bone's space for the reference height, so they are
            // scaled before the bone's matrix carries them into world space.
            CVector3 p(row.point.x * scale, row.point.y * scale, row.point.z * scale);
            TransformPoint4x4InPlace(p, t->matrix);
            take(p);
            extended = true;
        }
    }
    if (!extended) return;
    min = lo;
    max = hi;
}

// Removal goes through the owning bone; a null marker or one without a bone is ignored.
void CSkeleton::DeleteTrackMarker(CTrackMarker* marker) {
    if (marker != nullptr && marker->bone != nullptr) marker->bone->RemoveTrackMarker(marker);
}

// The lock covers the whole loop, because until a bone's turn comes its borrowed markers may still
// link to markers already removed from another bone.
void CSkeleton::ClearTrackMarkers() {
    ScopedLock guard(skeletonLock);
    trackMarkers.RemoveAll();
    for (int i = 0; i < bones.GetSize(); ++i) {
        bones[i]->trackMarkers.RemoveAll();
        bones[i]->borrowedMarkers.RemoveAll();
        bones[i]->trackMarkers.RebuildDistances();
    }
}

void CSkeleton::UnlinkBorrowedMarkers(const CTrackMarker* marker) {
    for (int i = 0; i < bones.GetSize(); ++i) {
        CTrackMarkerSet& borrowed = bones[i]->borrowedMarkers;
        for (int m = 0; m < borrowed.GetSize(); ++m) {
            if (borrowed[m]->link == marker) borrowed[m]->link = nullptr;
        }
    }
}

int CSkeleton::BonesWithMarkersCount(bool withFingers) const {
    return bodyBonesWithMarkers + (withFingers ? fingerBonesWithMarkers : 0);
}

int CSkeleton::TrackedBoneCount(bool withFingers) const {
    return bodyBonesSolved + (withFingers ? fingerBonesSolved : 0);
}

// Selects the skeleton itself even when no bone has this type; bones of other types are
// deselected.
void CSkeleton::SelectBoneByID(int boneType) {
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->selected = bones[i]->typeId == boneType;
    selected = true;
}

void CSkeleton::ClearBoneSelection() {
    for (int i = 0; i < bones.GetSize(); ++i) bones[i]->selected = false;
    selected = false;
}

int CSkeleton::SelectedBoneCount() const {
    int n = 0;
    for (int i = 0; i < bones.GetSize(); ++i) n += bones[i]->selected ? 1 : 0;
    return n;
}

int CSkeleton::SelectedTrackMarkerCount() const {
    int n = 0;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) n += trackMarkers[i]->selected ? 1 : 0;
    return n;
}

// n counts selected bones from 0 in set order, and drops only when a selected bone is met. With
// bones 2, 5 and 9 selected, n = 1 passes bone 2 and returns bone 5. A negative n or one at or
// above SelectedBoneCount gives null.
CBone* CSkeleton::SelectedBone(int n) const {
    for (int i = 0; i < bones.GetSize(); ++i) {
        if (bones[i]->selected && n-- == 0) return bones[i];
    }
    return nullptr;
}

CTrackMarker* CSkeleton::SelectedTrackMarker(int n) const {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        if (trackMarkers[i]->selected && n-- == 0) return trackMarkers[i];
    }
    return nullptr;
}

// Keeps at most 49 characters plus the terminator; null gives an empty name. text must not point
// into name itself, as snprintf does not allow overlapping buffers.
void CSkeleton::SetName(const char* text) {
    std::snprintf(name, sizeof(name), "%s", text != nullptr ? text : "");
}

void CSkeleton::SetComment(const char* text) {
    std::snprintf(comment, sizeof(comment), "%s", text != nullptr ? text : "");
}

}  // namespace SkeletonSolver
