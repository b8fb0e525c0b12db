/*
 * Holds the skeleton model's constant data and answers lookups by bone type or template code.
 * Left-hand finger data is written out as constexpr rows, and the Tables constructor mirrors it
 * once into the right-hand rows, so both hands share one source. GetTables builds that single
 * object on first use; tables that need no mirroring are read straight from their constexpr
 * arrays. Lookups return pointers, references or spans into static storage, so callers own nothing
 * and results stay valid while the program runs. A pointer lookup that finds no row returns null,
 * while TemplateFlags falls back to a row of false flags.
 */
#include "skeleton/SkeletonTables.h"

#include <array>
#include <cmath>
#include <limits>

namespace SkeletonSolver {
namespace {

// NaN compares unequal even to itself, so a reader must detect it with std::isnan; a test such as
// value == kKeep is false for every value.
constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();

// Body bones and the left hand's fingers, by type (rows 1 .. 36). The right
// hand's fingers (37 .. 51) are these mirrored.
constexpr BoneRow kLeftRows[] = {
    {1, "Hip", 0, {0.0f, 0.925f, 0.0f}},
    {2, "Ab", 1, {0.0f, 0.082f, 0.0f}},
    {3, "Chest", 2, {0.0f, 0.235f, 0.0f}},
    {4, "Neck", 3, {0.0f, 0.22f, 0.0f}},
    {5, "Head", 4, {0.0f, 0.11f, 0.0f}},
    {6, "LShoulder", 3, {0.0f, 0.22f, 0.0f}},
    {7, "LUArm", 6, {-0.2f, 0.0f, 0.0f}},
    {8, "LFArm", 7, {-0.26f, 0.0f, 0.0f}},
    {9, "LHand", 8, {-0.27f, 0.0f, 0.0f}},
    {10, "RShoulder", 3, {0.0f, 0.22f, 0.0f}},
    {11, "RUArm", 10, {0.2f, 0.0f, 0.0f}},
    {12, "RFArm", 11, {0.26f, 0.0f, 0.0f}},
    {13, "RHand", 12, {0.27f, 0.0f, 0.0f}},
    {14, "LThigh", 1, {-0.1f, 0.0f, 0.0f}},
    {15, "LShin", 14, {0.0f, -0.42f, 0.0f}},
    {16, "LFoot", 15, {0.0f, -0.42f, 0.0f}},
    {17, "LToe", 16, {0.0f, -0.065f, 0.15f}},
    {18, "RThigh", 1, {0.1f, 0.0f, 0.0f}},
    {19, "RShin", 18, {0.0f, -0.42f, 0.0f}},
    {20, "RFoot", 19, {0.0f, -0.42f, 0.0f}},
    {21, "RToe", 20, {0.0f, -0.065f, 0.15f}},
    {22, "LThumb1", 9, {-0.025f, -0.015f, 0.05f}},
    {23, "LThumb2", 22, {-0.03f, 0.0f, 0.0f}},
    {24, "LThumb3", 23, {-0.03f, 0.0f, 0.0f}},
    {25, "LIndex1", 9, {-0.09f, 0.0f, 0.035f}},
    {26, "LIndex2", 25, {-0.05f, 0.0f, 0.0f}},
    {27, "LIndex3", 26, {-0.025f, 0.0f, 0.0f}},
    {28, "LMiddle1", 9, {-0.09f, 0.0f, 0.0116f}},
    {29, "LMiddle2", 28, {-0.055f, 0.0f, 0.0f}},
    {30, "LMiddle3", 29, {-0.03f, 0.0f, 0.0f}},
    {31, "LRing1", 9, {-0.085f, 0.0f, -0.0116f}},
    {32, "LRing2", 31, {-0.05f, 0.0f, 0.0f}},
    {33, "LRing3", 32, {-0.025f, 0.0f, 0.0f}},
    {34, "LPinky1", 9, {-0.08f, 0.0f, -0.035f}},
    {35, "LPinky2", 34, {-0.04f, 0.0f, 0.0f}},
    {36, "LPinky3", 35, {-0.02f, 0.0f, 0.0f}},
};

// Indexed by left finger type minus 22, so the order must follow rows 22 to 36: "RIndex1" at index
// 3 is the twin of type 25.
constexpr const char* kRightFingerNames[] = {
    "RThumb1", "RThumb2", "RThumb3", "RIndex1", "RIndex2", "RIndex3", "RMiddle1", "RMiddle2",
    "RMiddle3", "RRing1",  "RRing2",  "RRing3",  "RPinky1", "RPinky2", "RPinky3"};

constexpr int kLeftHand = 9;
constexpr int kRightHand = 13;
constexpr int kFingerOffset = kFirstRightFingerType - kFirstFingerType;  // 15

// The one mirroring rule: a right-hand value from its left-hand twin.
CVector3 Mirror(const CVector3& v) { return CVector3(-v.x, v.y, v.z); }
// Negating a range also swaps its ends, which keeps lo <= hi: -20 .. 90 becomes -90 .. 20. The old
// lo is saved first because the next line overwrites it.
void MirrorRange(float& lo, float& hi) {
    const float l = lo;
    lo = -hi;
    hi = -l;
}
// Used for the parents of finger bones: the left hand 9 becomes 13 and a finger joint moves up by
// 15, so 22 becomes 37. Other types come back unchanged, so this does not turn a left arm or leg
// bone into its right twin.
int MirrorType(int type) {
    if (type == kLeftHand) return kRightHand;
    return type >= kFirstFingerType && type < kFirstRightFingerType ? type + kFingerOffset : type;
}

// Rows must stay in type order 22 to 36 without gaps: the constructor copies them by position and
// FindFingerRow computes the index from the type.
constexpr FingerRow kLeftFingerRows[] = {
    {22, -20, 90, -90, 90, kKeep, kKeep},  {23, 0, 0, -90, 0, 0.5f, kKeep},
    {24, 0, 0, -90, 0, 1.0f, kKeep},       {25, -45, 90, 0, 40, kKeep, kKeep},
    {26, 0, 110, 0, 0, 2.0f, kKeep},       {27, 0, 80, 0, 0, kKeep, kKeep},
    {28, -45, 90, 0, 40, kKeep, 0.33f},    {29, -45, 90, 0, 0, kKeep, 0.33f},
    {30, -45, 90, 0, 0, kKeep, 0.33f},     {31, -45, 90, -40, 0, kKeep, 0.66f},
    {32, -45, 90, 0, 0, kKeep, 0.66f},     {33, -45, 90, 0, 0, kKeep, 0.66f},
    {34, -45, 90, -40, 0, kKeep, kKeep},   {35, 0, 110, 0, 0, 2.0f, kKeep},
    {36, 0, 80, 0, 0, kKeep, kKeep},
};

// One row per finger, keyed by its first joint, so the types step by three. Only left-hand values
// belong here; the constructor derives types 37 to 49.
constexpr HandChainRow kLeftHandChainRows[] = {
    {22, 90, -30, 120, 0, 150, 0, 90},
    {25, 30, -90, 120, 0, 150, 0, 90},
    {28, 30, -90, 120, 0, 150, 0, 90},
    {31, 30, -90, 120, 0, 150, 0, 90},
    {34, 30, -90, 120, 0, 150, 0, 90},
};

struct LeftTip {
    int type;
    CVector3 offset;
};
constexpr LeftTip kLeftTips[] = {
    {24, {-0.04f, 0.0f, 0.0f}},  {27, {-0.035f, 0.0f, 0.0f}}, {30, {-0.035f, 0.0f, 0.0f}},
    {33, {-0.035f, 0.0f, 0.0f}}, {36, {-0.035f, 0.0f, 0.0f}},
};

// Fingertip numbers by template for the tip bones 24, 27, ..., 51.
constexpr int kTipBones[10] = {24, 27, 30, 33, 36, 39, 42, 45, 48, 51};
// numbers[i] belongs to the bone kTipBones[i]: the first five entries are left-hand tips, the last
// five right-hand ones.
struct TipNumbers {
    int typeCode;
    int numbers[10];
};
constexpr TipNumbers kTipNumbers[] = {
    {59, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69}},
    {-57, {58, 59, 60, 61, 62, 63, 64, 65, 66, 67}},
    {-49, {54, 55, 56, 57, 58, 59, 60, 61, 62, 63}},
    {-48, {53, 54, 55, 56, 57, 58, 59, 60, 61, 62}},
};
// Repeats the type codes of kTipNumbers, so a row added there needs its code here too.
constexpr int kTipTemplates[] = {59, -57, -49, -48};

// A -1 switches off that one limit and leaves the other in force: type 9 has a swing limit but no
// twist range, type 15 the reverse. Rows are not in type order, so they are found by search, and
// types without a row, such as 1 or 7, yield null.
constexpr JointLimitRow kJointLimitRows[] = {
    {2, 1.1f, 80, false},  {3, 1.2f, 80, true},   {4, 1.4f, 90, false},  {5, 1.5f, 90, true},
    {6, 0.8f, 50, false},  {10, 0.8f, 50, false}, {9, 1.7f, -1, true},   {13, 1.7f, -1, true},
    {14, 1.8f, 90, false}, {18, 1.8f, 90, false}, {15, -1, 55, false},   {19, -1, 55, false},
    {16, 1.5f, 40, true},  {20, 1.5f, 40, true},  {17, 1.8f, 40, false}, {21, 1.8f, 40, false},
};

// The three flags in each group are x, y and z. Types 8 and 12 turn about y alone and types 15 and
// 19 about x alone, in each case across the rest offset of the next bone. Types 2 to 4 may also
// change length along y.
constexpr JointSettingsRow kJointSettingsRows[] = {
    {1, {true, true, true}, {true, true, true}, false, {0, 0, 0}},
    {2, {false, false, false}, {true, true, true}, true, {0, 1, 0}},
    {3, {false, false, false}, {true, true, true}, true, {0, 1, 0}},
    {4, {false, false, false}, {true, true, true}, true, {0, 1, 0}},
    {8, {false, false, false}, {false, true, false}, false, {0, 0, 0}},
    {12, {false, false, false}, {false, true, false}, false, {0, 0, 0}},
    {15, {false, false, false}, {true, false, false}, false, {0, 0, 0}},
    {17, {false, false, false}, {true, false, false}, false, {0, 0, 0}},
    {19, {false, false, false}, {true, false, false}, false, {0, 0, 0}},
    {21, {false, false, false}, {true, false, false}, false, {0, 0, 0}},
};

// The sign is part of the code: 55 and -55 are separate rows with different meanings elsewhere.
// The search takes the first match, so each code should appear once. A code added with neither
// handOnly nor fullFingers set builds just the 21 body bones.
constexpr TemplateRow kTemplateRows[] = {
    // code, fingers, toes, variant, handOnly, fullFingers, handGathersBorrowed
    {16, true, false, false, true, false, false},
    {-16, true, false, false, true, false, false},
    {59, true, true, false, false, true, false},
    {-57, true, true, false, false, true, false},
    {-49, true, true, true, false, true, false},
    {-48, true, true, true, false, true, false},
    {38, false, true, false, false, false, false},
    {40, false, true, false, false, false, false},
    {55, false, true, false, false, false, true},
    {-58, false, true, true, false, false, true},
    {-55, false, true, false, false, false, true},
    {-53, false, true, false, false, false, true},
    {-41, false, true, true, false, false, false},
    {-40, false, true, true, false, false, false},
    {-37, false, false, true, false, false, false},
    {-36, false, false, true, false, false, false},
    {-34, false, false, true, false, false, false},
};
// Its typeCode is 0, so the row TemplateFlags returns need not carry the code that was asked for.
constexpr TemplateRow kNoTemplateFlags{0, false, false, false, false, false, false};

// The right-hand row 13 is written out rather than derived by Tables, so a change to row 9 has to
// be repeated there with x negated.
constexpr BoundsExtensionRow kBoundsExtensionRows[] = {
    {5, {0.0f, 0.3f, 0.0f}},   {9, {-0.3f, 0.0f, 0.0f}},    {13, {0.3f, 0.0f, 0.0f}},
    {16, {0.0f, -0.1f, 0.3f}}, {20, {0.0f, -0.1f, 0.3f}},
};

// Creation orders: the body rows (RThigh's leg before the toes), then the
// fingers of both hands; hand-only templates: the root and one hand.
constexpr int kBodyOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 17, 21};

// The index bases differ: bones uses type - 1, fingers uses type - 22, and the two tip arrays use
// the type itself, leaving slot 0 unused. hasTip tells a missing tip from a zero offset.
struct Tables {
    std::array<BoneRow, kBoneTypeCount> bones{};
    std::array<FingerRow, 30> fingers{};
    std::array<HandChainRow, 10> handChains{};
    std::array<CVector3, kBoneTypeCount + 1> tipOffsets{};
    std::array<bool, kBoneTypeCount + 1> hasTip{};
    std::array<int, 21> bodyOrder{};
    std::array<int, 51> fullOrder{};
    std::array<int, 16> leftHandOrder{};
    std::array<int, 16> rightHandOrder{};

    // The left rows must be stored first, because the right-hand bones are built from them. Type
    // 25 with parent 9 and offset (-0.09, 0, 0.035) gives type 40, "RIndex1", with parent 13 and
    // offset (0.09, 0, 0.035).
    Tables() {
        for (const BoneRow& row : kLeftRows) bones[row.type - 1] = row;
        for (int t = kFirstFingerType; t < kFirstRightFingerType; ++t) {
            const BoneRow& left = bones[t - 1];
            const int right = t + kFingerOffset;
            bones[right - 1] = BoneRow{right, kRightFingerNames[t - kFirstFingerType],
                                       MirrorType(left.parent), Mirror(left.offset)};
        }
        // Coupling and blend weight are copied unmirrored, NaN included; just the two angle ranges
        // change sign.
        for (int i = 0; i < 15; ++i) {
            FingerRow left = kLeftFingerRows[i];
            fingers[i] = left;
            FingerRow right = left;
            right.type = left.type + kFingerOffset;
            MirrorRange(right.bendMin, right.bendMax);
            MirrorRange(right.spreadMin, right.spreadMax);
            fingers[15 + i] = right;
        }
        // spread needs no mirroring, since it stands for a range symmetric about zero. The joint
        // ranges do: j1 of type 22, -30 .. 120, becomes -120 .. 30 for type 37.
        for (int i = 0; i < 5; ++i) {
            HandChainRow left = kLeftHandChainRows[i];
            handChains[i] = left;
            HandChainRow right = left;
            right.type = left.type + kFingerOffset;
            MirrorRange(right.j1Min, right.j1Max);
            MirrorRange(right.j2Min, right.j2Max);
            MirrorRange(right.j3Min, right.j3Max);
            handChains[5 + i] = right;
        }
        for (const LeftTip& tip : kLeftTips) {
            tipOffsets[tip.type] = tip.offset;
            hasTip[tip.type] = true;
            tipOffsets[tip.type + kFingerOffset] = Mirror(tip.offset);
            hasTip[tip.type + kFingerOffset] = true;
        }
        // n counts on across both fills of fullOrder: it is 21 after the body bones, and the 30
        // finger types then fill slots 21 to 50. The array sizes must match these counts.
        int n = 0;
        for (int type : kBodyOrder) {
            bodyOrder[n] = type;
            fullOrder[n++] = type;
        }
        // Both hand-only orders start with bone type 1 as their root, followed by 15 finger joints
        // of one hand.
        leftHandOrder[0] = rightHandOrder[0] = 1;
        for (int t = kFirstFingerType; t <= kBoneTypeCount; ++t) fullOrder[n++] = t;
        for (int i = 0; i < 15; ++i) {
            leftHandOrder[1 + i] = kFirstFingerType + i;
            rightHandOrder[1 + i] = kFirstRightFingerType + i;
        }
    }
};

// The function-local static is initialised once, even when several threads make the first call,
// and is const afterwards, so reads need no lock.
const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

const BoneRow* FindBoneRow(int type) {
    if (type < 1 || type > kBoneTypeCount) return nullptr;
    return &GetTables().bones[type - 1];
}

const char* BoneTypeNameOf(int type) {
    const BoneRow* row = FindBoneRow(type);
    return row != nullptr ? row->name : "";
}

// handOnly is tested first, and the sign of the code then picks the hand: 16 gives the left order,
// -16 the right. Unknown codes fall through to the body order rather than an empty span.
std::span<const int> TemplateBoneTypes(int typeCode) {
    const Tables& t = GetTables();
    const TemplateRow& flags = TemplateFlags(typeCode);
    if (flags.handOnly) return typeCode > 0 ? std::span<const int>(t.leftHandOrder)
                                            : std::span<const int>(t.rightHandOrder);
    if (flags.fullFingers) return t.fullOrder;
    return t.bodyOrder;
}

const TemplateRow& TemplateFlags(int typeCode) {
    for (const TemplateRow& row : kTemplateRows) {
        if (row.typeCode == typeCode) return row;
    }
    return kNoTemplateFlags;
}

std::span<const TemplateRow> TemplateRows() { return kTemplateRows; }

const JointLimitRow* FindJointLimitRow(int type) {
    for (const JointLimitRow& row : kJointLimitRows) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

const JointSettingsRow* FindJointSettingsRow(int type) {
    for (const JointSettingsRow& row : kJointSettingsRows) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

// Type 40 reads fingers[18], the mirror of type 25 at fingers[3].
const FingerRow* FindFingerRow(int type) {
    if (type < kFirstFingerType || type > kBoneTypeCount) return nullptr;
    return &GetTables().fingers[type - kFirstFingerType];
}

std::span<const FingerRow> FingerRows() { return GetTables().fingers; }

// The range test must come before hasTip is read, since the type is used directly as the index.
const CVector3* FingertipOffset(int boneType) {
    if (boneType < 1 || boneType > kBoneTypeCount || !GetTables().hasTip[boneType]) return nullptr;
    return &GetTables().tipOffsets[boneType];
}

// The bone's position in kTipBones selects the column: for code -57, bone 39 is at position 5 and
// gives 63. A known template with a bone that is no fingertip also ends at 0.
int FingertipNumber(int typeCode, int boneType) {
    for (const TipNumbers& row : kTipNumbers) {
        if (row.typeCode != typeCode) continue;
        for (int i = 0; i < 10; ++i) {
            if (kTipBones[i] == boneType) return row.numbers[i];
        }
    }
    return 0;
}

std::span<const int> FingertipTemplates() { return kTipTemplates; }

// Searches by type because the rows cover just the first joints; a second or third joint such as
// 23 gives null.
const HandChainRow* FindHandChainRow(int type) {
    for (const HandChainRow& row : GetTables().handChains) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

std::span<const HandChainRow> HandChainRows() { return GetTables().handChains; }

std::span<const BoundsExtensionRow> BoundsExtensionRows() { return kBoundsExtensionRows; }

}  // namespace SkeletonSolver
