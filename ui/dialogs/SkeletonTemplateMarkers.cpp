/*
 * Holds the marker positions of the skeleton templates as bone-local offsets and turns them into
 * points on a posed skeleton. TemplateRows puts a code's rows together, either from shared groups
 * or from OwnList. PosedTemplateMarkers creates bones for the same code, poses them with PoseBones
 * and carries each row through its bone's world matrix. The two failure functions stand apart and
 * translate a failure code into bone types and a message. The row tables are constant, and each
 * call builds its own lists and skeleton.
 */
#include "ui/dialogs/SkeletonTemplateMarkers.h"

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace SkeletonTemplates {

namespace {

using Rows = std::vector<TemplateRow>;

void Append(Rows& rows, std::initializer_list<TemplateRow> more) { rows.insert(rows.end(), more); }

// The same rows on the other side: bone type of the right side, x negated.
Rows Mirrored(const Rows& left, int leftFirst, int rightFirst) {
    // The shift keeps a bone's place within its side, so both sides must number their bones in the
    // same order. With kLShoulder and kRShoulder as the first types, a kLHand row lands on kRHand.
    Rows right;
    for (const TemplateRow& row : left)
        right.push_back({row.boneType - leftFirst + rightFirst, {-row.offset[0], row.offset[1], row.offset[2]}});
    return right;
}
// more must not be rows itself: a vector may not insert a range of its own elements.
void AppendRows(Rows& rows, const Rows& more) { rows.insert(rows.end(), more.begin(), more.end()); }

// ---- the rows every baseline template starts from ----

const Rows kSharedHip = {{kHip, {-0.13f, 0.09f, 0.065f}},
                         {kHip, {0.13f, 0.09f, 0.065f}},
                         {kHip, {-0.13f, 0.09f, -0.09f}},
                         {kHip, {0.13f, 0.09f, -0.09f}}};
const Rows kLegacyHip = {{kHip, {0.08f, 0.09f, -0.125f}},
                         {kHip, {0.165f, 0.09f, 0.0f}},
                         {kHip, {0.0f, 0.09f, 0.105f}},
                         {kHip, {-0.165f, 0.09f, 0.0f}}};
const Rows kSharedChest = {{kChest, {-0.09f, 0.1f, -0.12f}}, {kChest, {0.0f, 0.24f, -0.11f}}, {kChest, {0.09f, 0.1f, -0.12f}}};
const Rows kSharedHead = {{kHead, {0.0f, 0.24f, 0.04f}}, {kHead, {0.0f, 0.16f, 0.155f}}, {kHead, {0.085f, 0.155f, 0.04f}}};
const Rows kSharedLUArm = {{kLUArm, {-0.21f, 0.03f, -0.02f}}, {kLUArm, {-0.12f, -0.01f, -0.055f}}};
const Rows kSharedRUArm = {{kRUArm, {0.21f, 0.03f, -0.02f}}, {kRUArm, {0.12f, -0.01f, -0.055f}}};
const Rows kSharedLThigh = {{kLThigh, {0.0f, -0.25f, 0.09f}}, {kLThigh, {-0.055f, -0.4f, 0.0f}}};
const Rows kSharedLShin = {{kLShin, {0.0f, -0.27f, 0.049f}}, {kLShin, {-0.045f, -0.42f, 0.0f}}};
const Rows kSharedLFoot = {{kLFoot, {-0.064f, -0.033f, 0.12f}}, {kLFoot, {0.044f, -0.027f, 0.15f}}};
// The legs are not mirror images: the first thigh row has y -0.3 here and -0.25 on the left, the
// first shin row -0.2 and -0.27. Using Mirrored for the right leg would lose that difference.
const Rows kSharedRThigh = {{kRThigh, {0.0f, -0.3f, 0.09f}}, {kRThigh, {0.055f, -0.4f, 0.0f}}};
const Rows kSharedRShin = {{kRShin, {0.0f, -0.2f, 0.049f}}, {kRShin, {0.045f, -0.42f, 0.0f}}};
const Rows kSharedRFoot = {{kRFoot, {0.064f, -0.033f, 0.12f}}, {kRFoot, {-0.044f, -0.027f, 0.15f}}};
const Rows kFrontChest = {{kChest, {0.0f, 0.1f, 0.13f}}};
// These rows hang on the foot bone, so they follow the foot and need no toe bone.
const Rows kLToes = {{kLFoot, {0.005f, -0.04f, -0.07f}}, {kLFoot, {-0.015f, -0.05f, 0.22f}}};
const Rows kRToes = {{kRFoot, {-0.005f, -0.04f, -0.07f}}, {kRFoot, {0.015f, -0.05f, 0.22f}}};
const Rows kLHandA = {{kLHand, {0.0f, 0.021f, -0.045f}}, {kLHand, {-0.08f, 0.021f, -0.045f}}, {kLHand, {0.0f, 0.021f, 0.045f}}};
const Rows kRHandA = {{kRHand, {0.0f, 0.021f, -0.045f}}, {kRHand, {0.08f, 0.021f, -0.045f}}, {kRHand, {0.0f, 0.021f, 0.045f}}};
const Rows kLShoulderB = {{kLShoulder, {-0.17f, 0.0f, -0.075f}}, {kLShoulder, {-0.13f, 0.06f, 0.0f}}};
const Rows kRShoulderB = {{kRShoulder, {0.17f, 0.0f, -0.075f}}, {kRShoulder, {0.13f, 0.06f, 0.0f}}};
const Rows kLHandC = {{kLHand, {0.03f, 0.0f, -0.04f}},     {kLHand, {-0.055f, -0.015f, -0.055f}},
                      {kLHand, {-0.065f, -0.025f, 0.04f}}, {kLHand, {-0.05f, -0.055f, 0.05f}},
                      {kLHand, {-0.105f, -0.03f, 0.04f}},  {kLHand, {-0.09f, -0.015f, -0.055f}}};

// The 26 shared rows, the hip rows given.
Rows Shared(const Rows& hip) {
    // 4 hip rows, 3 chest, 3 head and 2 for each of the eight limb groups make 26.
    Rows rows = hip;
    for (const Rows* group : {&kSharedChest, &kSharedHead, &kSharedLUArm, &kSharedRUArm, &kSharedLThigh,
                              &kSharedLShin, &kSharedLFoot, &kSharedRThigh, &kSharedRShin, &kSharedRFoot})
        AppendRows(rows, *group);
    return rows;
}

// Eight rows: one upper arm and three hand markers a side, so 26 + 8 = 34, or 38 with the toes.
void AppendGroupA(Rows& rows) {
    Append(rows, {{kLUArm, {-0.1f, 0.01f, 0.045f}}});
    AppendRows(rows, kLHandA);
    Append(rows, {{kRUArm, {0.1f, 0.01f, 0.045f}}});
    AppendRows(rows, kRHandA);
}
// Ten rows: two shoulder and three hand markers a side, which brings 26 to 36.
void AppendGroupB(Rows& rows) {
    AppendRows(rows, kLShoulderB);
    AppendRows(rows, kLHandA);
    AppendRows(rows, kRShoulderB);
    AppendRows(rows, kRHandA);
}
// Eighteen rows: two shoulder, one kLFArm or kRFArm and six hand markers a side; with the four toe
// rows, 26 + 18 + 4 = 48.
void AppendGroupC(Rows& rows) {
    AppendRows(rows, kLShoulderB);
    Append(rows, {{kLFArm, {-0.14f, 0.0f, 0.03f}}});
    AppendRows(rows, kLHandC);
    AppendRows(rows, kRShoulderB);
    Append(rows, {{kRFArm, {0.14f, 0.0f, 0.03f}}});
    AppendRows(rows, Mirrored(kLHandC, kLHand, kRHand));
}
void AppendToes(Rows& rows) {
    AppendRows(rows, kLToes);
    AppendRows(rows, kRToes);
}

// ---- the alternate templates' own lists, bone by bone in type order ----

struct OwnCounts {
    // How many rows to take from the front of each list. A count must not exceed its list (hip 6,
    // ab 4, chest 5, head 5, shoulder 3), as exactly that many are copied. hand is a choice
    // instead: 6 takes kLHandC, any other value the four-row list.
    int hip, ab, chest, head, shoulder, hand;
};

// Row order matters, since a smaller count drops the last rows. The counts {6, 0, 4, 5, 2, 4} give
// 15 rows for hip, chest and head, 2 x (2 + 3 + 1 + 4) = 20 for the arms, where 3 and 1 are fixed,
// and 18 fixed ones for the legs: 53 in all.
Rows OwnList(const OwnCounts& n) {
    const Rows hip = {{kHip, {0.0f, 0.11f, 0.105f}},    {kHip, {-0.13f, 0.11f, 0.06f}},
                      {kHip, {0.13f, 0.11f, 0.06f}},    {kHip, {0.0f, 0.11f, -0.125f}},
                      {kHip, {-0.13f, 0.11f, -0.095f}}, {kHip, {0.13f, 0.11f, -0.095f}}};
    const Rows ab = {{kAb, {-0.08f, 0.05f, -0.1f}}, {kAb, {0.08f, 0.05f, -0.1f}},
                     {kAb, {0.0f, 0.1f, -0.11f}},   {kAb, {0.0f, 0.05f, 0.11f}}};
    const Rows chest = {{kChest, {0.0f, 0.16f, -0.13f}}, {kChest, {0.0f, 0.29f, -0.065f}},
                        {kChest, {0.0f, 0.07f, 0.13f}},  {kChest, {0.0f, 0.18f, 0.11f}},
                        {kChest, {0.09f, 0.1f, -0.12f}}};
    Rows head = kSharedHead;
    Append(head, {{kHead, {-0.085f, 0.155f, 0.04f}}, {kHead, {0.0f, 0.2f, -0.09f}}});
    Rows lShoulder = kLShoulderB;
    Append(lShoulder, {{kLShoulder, {-0.15f, 0.05f, 0.06f}}});
    Rows lUArm = kSharedLUArm;
    Append(lUArm, {{kLUArm, {-0.1f, 0.01f, 0.045f}}});
    const Rows lFArm = {{kLFArm, {-0.14f, 0.0f, 0.03f}}};
    Rows lHand4 = kLHandA;
    Append(lHand4, {{kLHand, {-0.08f, 0.021f, 0.045f}}});
    Rows lThigh = kSharedLThigh;
    Append(lThigh, {{kLThigh, {-0.02f, -0.12f, 0.1f}}});
    Rows rThigh = kSharedRThigh;
    Append(rThigh, {{kRThigh, {0.02f, -0.12f, 0.1f}}});
    const Rows& lHand = n.hand == 6 ? kLHandC : lHand4;

    const auto first = [](const Rows& rows, int count) { return Rows(rows.begin(), rows.begin() + count); };
    Rows rows;
    AppendRows(rows, first(hip, n.hip));
    AppendRows(rows, first(ab, n.ab));
    AppendRows(rows, first(chest, n.chest));
    AppendRows(rows, first(head, n.head));
    // The left arm, then the same rows mirrored onto the right arm.
    Rows left = first(lShoulder, n.shoulder);
    AppendRows(left, lUArm);
    AppendRows(left, lFArm);
    AppendRows(left, lHand);
    AppendRows(rows, left);
    // left holds nothing but shoulder, arm and hand rows, so one shift of bone type fits all of
    // them.
    AppendRows(rows, Mirrored(left, kLShoulder, kRShoulder));
    AppendRows(rows, lThigh);
    AppendRows(rows, kSharedLShin);
    AppendRows(rows, kSharedLFoot);
    AppendRows(rows, kLToes);
    AppendRows(rows, rThigh);
    AppendRows(rows, kSharedRShin);
    AppendRows(rows, kSharedRFoot);
    AppendRows(rows, kRToes);
    return rows;
}

// The relaxed standing pose: Euler angles in degrees and, for some bones,
// the local offset (metres).
struct PoseRow {
    int boneType;
    float x, y, z;
    bool hasOffset;
    float offset[3];
};
// Bones without a row get no turn of their own, and bones without an offset keep the position
// CreateBones gave them. The hip's 180 degrees about y negate x and z.
constexpr PoseRow kPose[] = {
    {kHip, 5.0f, 180.0f, 0.0f, false, {}},       {kAb, -8.0f, 0.0f, 0.0f, false, {}},
    {kChest, -5.0f, 0.0f, 0.0f, true, {0.0f, 0.24f, 0.0f}},
    {kNeck, 12.0f, 0.0f, 0.0f, false, {}},       {kLShoulder, 0.0f, -8.0f, 0.0f, true, {0.0f, 0.24f, 0.0f}},
    {kLUArm, 0.0f, 9.0f, 2.5f, false, {}},       {kLFArm, 0.0f, -2.0f, 0.0f, false, {}},
    {kRShoulder, 0.0f, 8.0f, 0.0f, true, {0.0f, 0.24f, 0.0f}},
    {kRUArm, 0.0f, -9.0f, -2.5f, false, {}},     {kRFArm, 0.0f, 2.0f, 0.0f, false, {}},
    {kLThigh, -2.5f, 0.0f, 0.0f, false, {}},     {kLShin, 0.5f, 0.0f, 0.0f, true, {0.0f, -0.4f, 0.0f}},
    {kLFoot, -2.0f, -6.0f, 0.0f, false, {}},     {kRThigh, -2.5f, 0.0f, -1.5f, false, {}},
    {kRShin, 0.5f, 0.0f, 0.0f, true, {0.0f, -0.4f, 0.0f}},
    {kRFoot, -2.0f, 6.0f, 0.0f, false, {}},
};

float Radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

void PoseBones(SkeletonSolver::CSkeleton& skeleton) {
    using namespace SkeletonSolver;
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        CBone* bone = skeleton.bones[i];
        const PoseRow* row = nullptr;
        for (const PoseRow& p : kPose)
            if (p.boneType == bone->typeId) row = &p;
        // Ry x Rz x Rx: the turn about x first, then z, then y.
        Quaternion qx, qy, qz, q;
        QuaternionFromXRotation(qx, Radians(row ? row->x : 0.0f));
        QuaternionFromYRotation(qy, Radians(row ? row->y : 0.0f));
        QuaternionFromZRotation(qz, Radians(row ? row->z : 0.0f));
        MultiplyQuaternions(q, qx, qz);
        MultiplyQuaternions(q, q, qy);
        bone->orientation = q;
        if (row && row->hasOffset) bone->position = CVector3(row->offset[0], row->offset[1], row->offset[2]);
        // The world matrix depends on orientation and position, so it is refreshed after both are
        // set; PosedTemplateMarkers reads it.
        bone->UpdateWorldMatrix(true);
    }
}

}  // namespace

bool IsValidTemplateCode(int code) {
    // The same sixteen codes as the cases of TemplateRows; a code added to one has to go into the
    // other as well.
    static constexpr int kCodes[] = {34, 36, 38, 40, 55, 59, -36, -37, -40, -41, -48, -49, -53, -55, -57, -58};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

std::vector<TemplateRow> TemplateRows(int code) {
    Rows rows;
    // A code's absolute value equals its row count: -37 is 26 shared rows, 1 front chest row and
    // 10 of group B. For the codes built from Shared, the sign picks the hip rows: kLegacyHip when
    // positive, kSharedHip when negative.
    switch (code) {
    case 34: rows = Shared(kLegacyHip); AppendGroupA(rows); break;
    case 36: rows = Shared(kLegacyHip); AppendGroupB(rows); break;
    case -36: rows = Shared(kSharedHip); AppendGroupB(rows); break;
    case -37: rows = Shared(kSharedHip); AppendRows(rows, kFrontChest); AppendGroupB(rows); break;
    case 38: rows = Shared(kLegacyHip); AppendGroupA(rows); AppendToes(rows); break;
    case 40: rows = Shared(kLegacyHip); AppendGroupB(rows); AppendToes(rows); break;
    case -40: rows = Shared(kSharedHip); AppendGroupB(rows); AppendToes(rows); break;
    case -41:
        rows = Shared(kSharedHip);
        AppendRows(rows, kFrontChest);
        AppendGroupB(rows);
        AppendToes(rows);
        break;
    case -48: rows = Shared(kSharedHip); AppendGroupC(rows); AppendToes(rows); break;
    case -49:
        rows = Shared(kSharedHip);
        AppendRows(rows, kFrontChest);
        AppendGroupC(rows);
        AppendToes(rows);
        break;
    case -53: rows = OwnList({6, 0, 4, 5, 2, 4}); break;
    // Both signs share the rows; the code itself still differs when PosedTemplateMarkers hands it
    // to CreateBones.
    case -55:
    case 55: rows = OwnList({6, 0, 4, 5, 3, 4}); break;
    case -57: rows = OwnList({6, 0, 4, 5, 2, 6}); break;
    case -58: rows = OwnList({5, 4, 5, 4, 3, 4}); break;
    case 59: rows = OwnList({6, 0, 4, 5, 3, 6}); break;
    default: break;
    }
    if (rows.size() > static_cast<std::size_t>(kMaxTemplateMarkers)) rows.resize(kMaxTemplateMarkers);
    return rows;
}

std::vector<TemplateMarker> PosedTemplateMarkers(int code) {
    const Rows rows = TemplateRows(code);
    if (rows.empty()) return {};
    SkeletonSolver::CSkeleton skeleton(0);
    // An empty result stands for both an unknown code and bones that could not be created.
    if (!skeleton.CreateBones(code, 1.8f)) return {};
    PoseBones(skeleton);
    std::vector<TemplateMarker> markers;
    for (const TemplateRow& row : rows) {
        const SkeletonSolver::CBone* bone = skeleton.bones.FindBone(row.boneType);
        // A row whose bone the skeleton lacks is dropped, so the result can be shorter than
        // TemplateRows and an index into one need not fit the other.
        if (!bone) continue;
        CVector3 p(row.offset[0], row.offset[1], row.offset[2]);
        TransformPoint4x4InPlace(p, bone->worldMatrix);
        markers.push_back({{p.x, p.y, p.z}, row.boneType});
    }
    return markers;
}

std::vector<int> FailureBoneTypes(int failureCode) {
    // Paired limbs give both sides, as the code does not tell which one failed. -16 covers both
    // legs whole, toes included, and codes without a case, such as -3 for a wrong marker count,
    // give no bones.
    switch (failureCode) {
    case -5: return {kHip};
    case -7: return {kChest};
    case -8: return {kHead};
    case -9: return {kLUArm, kRUArm};
    case -11: return {kLHand, kRHand};
    case -13: return {kLThigh, kRThigh};
    case -14: return {kLShin, kRShin};
    case -15: return {kLFoot, kRFoot, kLToe, kRToe};
    case -16: return {kLThigh, kLShin, kLFoot, kLToe, kRThigh, kRShin, kRFoot, kRToe};
    default: return {};
    }
}

QString FailureMessage(int failureCode) {
    // Codes without a text of their own, -10 and -12 among them, fall to the general message at
    // the end, so the result is never empty.
    switch (failureCode) {
    case -16: return QStringLiteral("Unable to find leg markers");
    case -15: return QStringLiteral("Unable to find foot markers");
    case -14: return QStringLiteral("Unable to find shin markers");
    case -13: return QStringLiteral("Unable to find thigh markers");
    case -11: return QStringLiteral("Unable to find hand markers");
    case -9: return QStringLiteral("Unable to find upper arm markers");
    case -8: return QStringLiteral("Unable to find head markers");
    case -7: return QStringLiteral("Unable to find upper back markers");
    case -6: return QStringLiteral("Unable to find lower back markers");
    case -5: return QStringLiteral("Unable to find hip markers");
    case -4:
        return QStringLiteral(
            "Subject is too tall or too short to calibrate. Please check the scale of your capture volume.");
    case -3: return QStringLiteral("Wrong marker count");
    case -2: return QStringLiteral("Unsupported skeleton type");
    case -1: return QStringLiteral("Unknown error");
    default: return QStringLiteral("Unable to find skeleton markers");
    }
}

}  // namespace SkeletonTemplates
