#pragma once

// How the ASCII FBX export describes a skeleton as an actor: the 51 actor
// bones with their names, the skeleton bone types they stand for and their
// default layout for a subject of 1.8 m (centimetres, x to the subject's left,
// y up, z forward); the marker slots of each bone with their offsets, the
// per-bone scale and rest translation; and the angles of the rotation curves.

#include <array>
#include <cstddef>
#include <vector>

namespace SkeletonSolver {
class CBone;
class CSkeleton;
class CTrackMarker;
}  // namespace SkeletonSolver

struct FbxVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

inline constexpr int kFbxActorBoneCount = 51;
inline constexpr int kFbxMarkerSlots = 5;

// Copies row j's FBX name ("Hips", "LeftHip", ...) into buffer, cut to size;
// nothing for j outside 0..50.
void FbxBoneName(int j, char* buffer, std::size_t size);
// Row j's name, null outside 0..50.
const char* FbxBoneNameOf(int j);
// Row j to its skeleton bone type; 0 outside 0..50.
int SkeletonBoneFromFbxIndex(int j);
// A bone type to its row; -1 for types outside 1..51.
int FbxIndexFromSkeletonBone(int boneType);
// A bone type's default position; (0, 0, 0) for types outside 1..51.
FbxVector FbxDefaultBonePosition(int boneType);
// A bone type's default offset from its parent type (its position for a type
// without parent).
FbxVector FbxDefaultBoneOffset(int boneType);
// A quaternion (x, y, z, w) to the three angles of the rotation curves, in
// radians, in single precision.
std::array<float, 3> QuaternionToEulerF(float x, float y, float z, float w);

// The skeleton templates whose actors have toes.
bool FbxSkeletonHasToes(int typeCode);
// 51 rows for a skeleton with fingers, else 21.
int FbxActorRowCount(const SkeletonSolver::CSkeleton& skeleton);

struct FbxMarkerSlot {
    const SkeletonSolver::CTrackMarker* marker = nullptr;  // null: an empty slot
    FbxVector offset;  // as written: centimetres, x negated; -0, 0, 0 when empty
};

struct FbxActorRow {
    int row = 0;
    int boneType = 0;
    // The skeleton's bone of that type, null when it has none or the row is a
    // toe of a skeleton without toes.
    const SkeletonSolver::CBone* bone = nullptr;
    std::array<FbxMarkerSlot, kFbxMarkerSlots> slots;
    FbxVector nodeScale;
    FbxVector nodeState;  // the bone's rest translation as written
};

// The actor rows of a skeleton. The slot offsets and node states read the
// bones' rest offsets and world matrices: the caller puts the skeleton into
// its rest pose first. With virtualFingertips the fingers' last segments hold
// their fingertip markers and the thumbs', index and little fingers' first
// segments hold none.
std::vector<FbxActorRow> FbxActorRows(const SkeletonSolver::CSkeleton& skeleton,
                                      bool virtualFingertips);
