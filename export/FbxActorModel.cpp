/*
 * Describes a skeleton as the fixed list of actor bones that the FBX export writes. One static
 * table gives each row its name, skeleton bone type and default position, and the small look-ups
 * between row, type, name and position read that table. FbxActorRows builds on them: for each row
 * it finds the skeleton's bone, assigns markers to the slots, and converts their offsets and the
 * bone's rest position to centimetres. It reads the skeleton as it stands, so the pose the caller
 * has set decides the rest translations.
 */
#include "export/FbxActorModel.h"

#include "skeleton/CBone.h"
#include "skeleton/CFinger.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CTrackMarker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct BoneRow {
    const char* name;
    int type;
    float x, y, z;
};

// The rows are in the order of the FBX actor, not of the types: row 1 is type 14. The 21 body rows
// come first, so a skeleton without fingers uses just the head of the table. From row 21 on, the
// type is the row plus 1.
constexpr BoneRow kRows[kFbxActorBoneCount] = {
    {"Hips", 1, 0.0f, 97.2f, -7.3f},
    {"LeftHip", 14, 9.6f, 93.6f, 0.0f},
    {"LeftKnee", 15, 9.6f, 50.9f, -0.4f},
    {"LeftAnkle", 16, 9.6f, 7.6f, -2.6f},
    {"LeftFoot", 17, 9.6f, 1.3f, 8.3f},
    {"RightHip", 18, -9.6f, 93.6f, 0.0f},
    {"RightKnee", 19, -9.6f, 50.9f, -0.4f},
    {"RightAnkle", 20, -9.6f, 7.6f, -2.6f},
    {"RightFoot", 21, -9.6f, 1.3f, 8.3f},
    {"Waist", 2, 0.0f, 108.0f, -5.3f},
    {"Chest", 3, 0.0f, 122.0f, -4.0f},
    {"LeftCollar", 6, 8.9f, 143.2f, -1.1f},
    {"LeftShoulder", 7, 18.7f, 144.0f, -0.5f},
    {"LeftElbow", 8, 44.9f, 144.0f, -2.2f},
    {"LeftWrist", 9, 71.4f, 144.0f, -1.8f},
    {"RightCollar", 10, -8.9f, 143.2f, -1.1f},
    {"RightShoulder", 11, -18.7f, 144.0f, -0.5f},
    {"RightElbow", 12, -44.9f, 144.0f, -2.2f},
    {"RightWrist", 13, -71.4f, 144.0f, -1.8f},
    {"Neck", 4, 0.0f, 151.5f, -0.7f},
    {"Head", 5, 0.0f, 160.8f, 2.0f},
    {"LeftThumbAIndex", 22, 72.8f, 143.75f, 0.67f},
    {"LeftThumbBIndex", 23, 77.34f, 142.61f, 3.47f},
    {"LeftThumbCIndex", 24, 80.92f, 141.54f, 4.79f},
    {"LeftIndexAIndex", 25, 81.76f, 144.25f, 1.57f},
    {"LeftIndexBIndex", 26, 85.58f, 144.29f, 1.89f},
    {"LeftIndexCIndex", 27, 88.88f, 144.03f, 2.08f},
    {"LeftMiddleAIndex", 28, 81.95f, 144.46f, -0.76f},
    {"LeftMiddleBIndex", 29, 85.9f, 144.47f, -0.77f},
    {"LeftMiddleCIndex", 30, 89.36f, 144.09f, -0.8f},
    {"LeftRingAIndex", 31, 81.92f, 144.1f, -3.31f},
    {"LeftRingBIndex", 32, 85.39f, 144.03f, -3.45f},
    {"LeftRingCIndex", 33, 88.44f, 143.64f, -3.51f},
    {"LeftPinkyAIndex", 34, 81.85f, 143.44f, -5.7f},
    {"LeftPinkyBIndex", 35, 84.82f, 143.28f, -5.9f},
    {"LeftPinkyCIndex", 36, 87.4f, 142.8f, -5.99f},
    {"RightThumbAIndex", 37, -72.8f, 143.75f, 0.67f},
    {"RightThumbBIndex", 38, -77.34f, 142.61f, 3.47f},
    {"RightThumbCIndex", 39, -80.92f, 141.54f, 4.79f},
    {"RightIndexAIndex", 40, -81.76f, 144.25f, 1.57f},
    {"RightIndexBIndex", 41, -85.58f, 144.29f, 1.89f},
    {"RightIndexCIndex", 42, -88.88f, 144.03f, 2.08f},
    {"RightMiddleAIndex", 43, -81.95f, 144.46f, -0.76f},
    {"RightMiddleBIndex", 44, -85.9f, 144.47f, -0.77f},
    {"RightMiddleCIndex", 45, -89.36f, 144.09f, -0.8f},
    {"RightRingAIndex", 46, -81.92f, 144.1f, -3.31f},
    {"RightRingBIndex", 47, -85.39f, 144.03f, -3.45f},
    {"RightRingCIndex", 48, -88.44f, 143.64f, -3.51f},
    {"RightPinkyAIndex", 49, -81.85f, 143.44f, -5.7f},
    {"RightPinkyBIndex", 50, -84.82f, 143.28f, -5.9f},
    {"RightPinkyCIndex", 51, -87.4f, 142.8f, -5.99f},
};

// Types count down each limb, so the parent is type - 1 except where a chain starts: collars hang
// from the chest (3), hip joints from Hips (1) and a finger's first segment from its wrist (9 or
// 13). Type 1 yields 0, which means no parent.
int ParentType(int type) {
    switch (type) {
        case 6:
        case 10:
            return 3;
        case 14:
        case 18:
            return 1;
        case 22:
        case 25:
        case 28:
        case 31:
        case 34:
            return 9;
        case 37:
        case 40:
        case 43:
        case 46:
        case 49:
            return 13;
        default:
            return type - 1;
    }
}

// A finger takes three consecutive types from 22 on, so its last segment lies a multiple of 3
// above 21: 24 gives 3 % 3 == 0, while 22 gives 1.
bool IsFingertipSegment(int type) {
    return type >= 22 && type <= 51 && (type - 21) % 3 == 0;
}

// The first segments of thumb, index and little finger on both hands. Middle and ring finger are
// left out, so their first segments keep their markers.
bool IsFingertipLessFirstSegment(int type) {
    return type == 22 || type == 25 || type == 34 || type == 37 || type == 40 || type == 49;
}

float SquaredLength(const CVector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// A bone may carry fewer markers than there are slots; an index past its last marker reads as
// null.
const SkeletonSolver::CTrackMarker* MarkerAt(const SkeletonSolver::CBone& bone, int index) {
    return index < bone.trackMarkers.GetSize() ? bone.trackMarkers[index] : nullptr;
}

}  // namespace

void FbxBoneName(int j, char* buffer, std::size_t size) {
    const char* name = FbxBoneNameOf(j);
    if (!name || !buffer || size == 0) return;
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand:
    // size 4 turns "LeftHip" into "Lef".
    std::strncpy(buffer, name, size - 1);
    buffer[size - 1] = '\0';
}

const char* FbxBoneNameOf(int j) { return j >= 0 && j < kFbxActorBoneCount ? kRows[j].name : nullptr; }

int SkeletonBoneFromFbxIndex(int j) { return j >= 0 && j < kFbxActorBoneCount ? kRows[j].type : 0; }

int FbxIndexFromSkeletonBone(int boneType) {
    for (int j = 0; j < kFbxActorBoneCount; ++j)
        if (kRows[j].type == boneType) return j;
    return -1;
}

FbxVector FbxDefaultBonePosition(int boneType) {
    const int j = FbxIndexFromSkeletonBone(boneType);
    if (j < 0) return {};
    return {kRows[j].x, kRows[j].y, kRows[j].z};
}

FbxVector FbxDefaultBoneOffset(int boneType) {
    const FbxVector position = FbxDefaultBonePosition(boneType);
    const int parent = ParentType(boneType);
    // LeftKnee (15) minus its parent LeftHip (14) gives (0, -42.7, -0.4); Hips has no parent and
    // keeps its position.
    if (parent <= 0) return position;
    const FbxVector from = FbxDefaultBonePosition(parent);
    return {position.x - from.x, position.y - from.y, position.z - from.z};
}

// Expects a unit quaternion. The first angle comes from its sine, the others from atan2. A turn of
// 60 degrees about x, (0.5, 0, 0, 0.866), gives sn = -0.866 and a first angle of -1.047, so the
// sign is opposite to the turn.
std::array<float, 3> QuaternionToEulerF(float x, float y, float z, float w) {
    const float sn = -2.0f * (y * z + w * x);
    // Near a quarter turn the other two angles act about the same axis, so the third is set to 0
    // and the second carries the whole turn. The branch also keeps a sine rounded past 1 away from
    // asin, which would return NaN.
    if (std::fabs(sn) > 0.9999f)
        return {sn * 1.5707964f, std::atan2(-(z * x) - y * w, 0.5f - y * y - z * z), 0.0f};
    return {std::asin(sn), std::atan2(x * z - y * w, 0.5f - x * x - y * y),
            std::atan2(x * y - z * w, 0.5f - x * x - z * z)};
}

bool FbxSkeletonHasToes(int typeCode) {
    constexpr int kWithToes[] = {38, 40, -40, -41, -48, -49, -58, -55, -53, -57, 55, 59};
    return std::find(std::begin(kWithToes), std::end(kWithToes), typeCode) != std::end(kWithToes);
}

int FbxActorRowCount(const SkeletonSolver::CSkeleton& skeleton) {
    return skeleton.HasFingers() ? kFbxActorBoneCount : 21;
}

std::vector<FbxActorRow> FbxActorRows(const SkeletonSolver::CSkeleton& skeleton,
                                      bool virtualFingertips) {
    const bool fingers = skeleton.HasFingers();
    const bool toes = FbxSkeletonHasToes(skeleton.typeCode);
    // s scales the 1.8 m layout to the subject and u scales the subject back to it: 1.98 m gives
    // 1.1 and 0.909. A height of zero leaves u at 1 instead of dividing by zero.
    const float s = skeleton.height / 1.8f;
    const float u = skeleton.height > 0.0f ? 1.8f / skeleton.height : 1.0f;

    std::vector<FbxActorRow> rows;
    for (int j = 0; j < FbxActorRowCount(skeleton); ++j) {
        FbxActorRow row;
        row.row = j;
        const int t = SkeletonBoneFromFbxIndex(j);
        row.boneType = t;
        const SkeletonSolver::CBone* typeBone = skeleton.bones.FindBoneExact(t);
        // A toe row without toes loses its bone and so its markers, but typeBone is kept for the
        // rest translation further down.
        const SkeletonSolver::CBone* bone = (!toes && (t == 17 || t == 21)) ? nullptr : typeBone;
        row.bone = bone;

        // Marker slots.
        std::array<const SkeletonSolver::CTrackMarker*, kFbxMarkerSlots> markers{};
        int parentSlot = -1;  // the slot that holds the forearm's marker
        if (bone) {
            for (int k = 0; k < kFbxMarkerSlots; ++k) markers[k] = MarkerAt(*bone, k);
            // An elbow bone with two markers gives up the one farther from its origin, which the
            // wrist row picks up below.
            if (fingers && (t == 8 || t == 12) && bone->trackMarkers.GetSize() == 2) {
                const float first = SquaredLength(bone->trackMarkers[0]->offset);
                const float second = SquaredLength(bone->trackMarkers[1]->offset);
                if (first > second) markers[0] = nullptr;
                if (second > first) markers[1] = nullptr;
            }
            // The wrist row shows the forearm's farther marker in the first slot after its own.
            // parentSlot remembers the place because that marker's offset is relative to the elbow
            // bone.
            if (fingers && (t == 9 || t == 13) && bone->parent &&
                bone->parent->trackMarkers.GetSize() == 2) {
                const int k = bone->trackMarkers.GetSize();
                if (k < kFbxMarkerSlots) {
                    const auto* a = bone->parent->trackMarkers[0];
                    const auto* b = bone->parent->trackMarkers[1];
                    markers[k] = SquaredLength(a->offset) > SquaredLength(b->offset) ? a : b;
                    parentSlot = k;
                }
            }
            if (virtualFingertips && IsFingertipLessFirstSegment(t)) markers.fill(nullptr);
            // The tip marker is a member of CFinger, so the downcast depends on IsFinger; any
            // other bone leaves slot 0 empty.
            if (virtualFingertips && IsFingertipSegment(t)) {
                markers[0] = bone->IsFinger()
                                 ? static_cast<const SkeletonSolver::CFinger*>(bone)->tipMarker
                                 : nullptr;
            }
        }

        // Slot offsets.
        const FbxVector p = FbxDefaultBonePosition(t);
        FbxVector base;
        if (t == 1 || t == 2 || t == 3) base = {0.0f, 0.0f, -p.z};
        else if (t == 5) base = {0.0f, -4.0f, -p.z};
        else if (t == 6 || t == 10) base = {p.x, 0.0f, -p.z};
        // Scaled up by s here and down by u with the marker offset below, so the correction itself
        // ends up in centimetres of the default layout.
        base = {base.x * s, base.y * s, base.z * s};
        for (int k = 0; k < kFbxMarkerSlots; ++k) {
            if (bone && fingers) {
                // Subtracting the wrist's rest offset makes the borrowed marker relative to the
                // wrist. The change stays in base for later slots, but those are empty and don't
                // read it.
                if ((t == 9 || t == 13) && k == parentSlot) {
                    base.x -= 100.0f * bone->restOffset.x;
                    base.y -= 100.0f * bone->restOffset.y;
                    base.z -= 100.0f * bone->restOffset.z;
                }
                if (t == 9) base.x -= 1.0f;
                if (t == 13) base.x += 1.0f;
            }
            FbxMarkerSlot& slot = row.slots[k];
            slot.marker = markers[k];
            FbxVector T;
            if (slot.marker) {
                const CVector3& o = slot.marker->offset;
                T = {(base.x + 100.0f * o.x) * u, (100.0f * o.y + base.y) * u, (100.0f * o.z + base.z) * u};
                // Cancels the 0.9 that the chest's y scale gets below: 1 / 0.9 = 1.1111112.
                if (t == 3) T.y *= 1.1111112f;
            }
            slot.offset = {-T.x, T.y, T.z};
        }

        row.nodeScale = {s, t == 3 ? s * 0.9f : s, s};

        FbxVector w;
        if (typeBone) {
            const CVector3 world = typeBone->WorldPosition();
            w = {100.0f * world.x, 100.0f * world.y, 100.0f * world.z};
        }
        row.nodeState = {-w.x, w.y, w.z};
        // These rows take this one coordinate from the default layout, scaled to the subject, in
        // place of the bone's own position.
        if (t >= 1 && t <= 4) row.nodeState.z = p.z * s;
        if (t == 6 || t == 10) row.nodeState.x = p.x * s;
        rows.push_back(row);
    }
    return rows;
}
