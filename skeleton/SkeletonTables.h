#pragma once

// The constant tables of the skeleton model: bone types and names, the bone
// hierarchy with its rest offsets, the bone lists of each template, joint
// limits and joint settings by bone type, finger values, fingertip offsets and
// numbers, the hand-chain limits of hand-only skeletons, the template
// predicates and the bounding-box extensions.
//
// Every table is data. Right-hand finger rows are the left-hand rows mirrored
// (x negated, angle ranges negated and swapped); they are derived in one place
// (MirrorFingerRows in SkeletonTables.cpp), never written twice.
//
// Angles in the tables are degrees; the accessors that hand them to bones
// convert them to radians. Offsets are metres for a 1.8 m subject.

#include "skeleton/Geometry.h"

#include <span>

namespace SkeletonSolver {

constexpr int kBoneTypeCount = 51;          // bone types 1 .. 51
constexpr int kFirstFingerType = 22;        // LThumb1
constexpr int kFirstRightFingerType = 37;   // RThumb1
constexpr float kReferenceHeight = 1.8f;    // height of the default offsets

// One row of the bone hierarchy.
struct BoneRow {
    int type;
    const char* name;
    int parent;       // 0 = root
    CVector3 offset;  // rest offset from the parent's joint
};

// The row of a bone type (1 .. 51); null for any other type.
const BoneRow* FindBoneRow(int type);
// The name of a bone type; "" for types outside 1 .. 51.
const char* BoneTypeNameOf(int type);

// The bone types a template builds, in creation order (parents first).
std::span<const int> TemplateBoneTypes(int typeCode);

// Template predicates by type code.
struct TemplateRow {
    int typeCode;
    bool hasFingers;     // finger bones (hand-only or full body)
    bool hasToeMarkers;
    bool variantLayout;  // variant hip-marker placement
    bool handOnly;       // one root bone with five finger chains
    bool fullFingers;    // full body with both hands' finger chains
    bool handGathersBorrowed;  // MarkerSpread gathers a hand's own and borrowed markers
};
// The row of a type code; a row of all false for codes without one.
const TemplateRow& TemplateFlags(int typeCode);
std::span<const TemplateRow> TemplateRows();

// Joint limits (SetTypeDefaults of a body bone).
struct JointLimitRow {
    int type;
    float swingLimit;     // chord; <= 0 = off
    float twistDegrees;   // symmetric range; <= 0 = off
    bool solveJointPosition;
};
const JointLimitRow* FindJointLimitRow(int type);

// Joint settings by type (SetDefaultJointSettings).
struct JointSettingsRow {
    int type;
    bool translationDof[3];
    bool rotationDof[3];
    bool lengthDof;
    CVector3 lengthAxis;
};
const JointSettingsRow* FindJointSettingsRow(int type);

// Finger values (degrees). coupling and blendWeight hold NaN where the row
// leaves the bone's value as it is.
struct FingerRow {
    int type;
    float bendMin, bendMax, spreadMin, spreadMax;
    float coupling;
    float blendWeight;
};
const FingerRow* FindFingerRow(int type);
std::span<const FingerRow> FingerRows();

// Fingertip marker offset of a finger's third joint; null for other types.
const CVector3* FingertipOffset(int boneType);
// Fingertip marker number by template and bone type; 0 when none.
int FingertipNumber(int typeCode, int boneType);
// Templates with fingertip numbers (for tests).
std::span<const int> FingertipTemplates();

// Limits (degrees) of PlaceHandFingerChain by the first joint's type.
struct HandChainRow {
    int type;
    float spread;  // symmetric range [-spread, spread] of J1
    float j1Min, j1Max, j2Min, j2Max, j3Min, j3Max;
};
const HandChainRow* FindHandChainRow(int type);
std::span<const HandChainRow> HandChainRows();

// Extension points of GetBoundingBox, in the bone's frame for a 1.8 m subject.
struct BoundsExtensionRow {
    int type;
    CVector3 point;
};
std::span<const BoundsExtensionRow> BoundsExtensionRows();

// Degrees as the single-precision radians the bones store.
inline float DegreesToRadiansF(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * 3.14159265358979323846 / 180.0);
}

}  // namespace SkeletonSolver
