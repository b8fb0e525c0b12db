#include "skeleton/CBoneSet.h"

#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/creator/SegmentSets.h"
#include "skeleton/creator/TemplateTables.h"
#include "tests/skeleton/creator/SubjectMarkers.h"
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SyntheticScene::Subject;
using SyntheticScene::SubjectMarker;
using SyntheticScene::SubjectOptions;
using SyntheticScene::SubjectPose;
using SkeletonSolver::testing::TemplateMarkerId;
using SkeletonSolver::testing::ToRecords;

constexpr int kSkeletonId = 3;

float Length(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Eigen::Vector3d ToEigen(const CVector3& v) { return {v.x, v.y, v.z}; }

bool IsHand(int code) { return code == 16 || code == -16; }

// The codes whose templates are built and whose subjects exist.
std::vector<int> BuiltCodes() {
    std::vector<int> codes;
    for (int code : SyntheticScene::PlacementCodes()) {
        const SkeletonTemplate* t = FindTemplate(code);
        if (t != nullptr && t->identify != nullptr) codes.push_back(code);
    }
    return codes;
}

struct Placement {
    const char* name;
    double x, z, heading_deg;
};

constexpr Placement kPlacements[] = {
    {"CentreFacingPlusZ", 0.0, 0.0, 0.0},
    {"AwayFacingMinusZ", 1.2, -0.8, 180.0},
    {"FrontFacingPlusZ", -0.5, 1.1, 0.0},
};

class CreateSkeletonForEveryTemplate : public ::testing::TestWithParam<std::tuple<int, Placement>> {};

// Creates the skeleton of the subject and checks everything creation promises:
// the numbers, the height, the limb lengths, the markers' bones and roles, the
// solved pose.
TEST_P(CreateSkeletonForEveryTemplate, CreatesTheSubjectsSkeleton) {
    const int code = std::get<0>(GetParam());
    const Placement place = std::get<1>(GetParam());
    SubjectPose pose;
    pose.place = Eigen::Vector3d(place.x, 0.0, place.z);
    pose.heading_deg = place.heading_deg;
    const Subject subject(code, {}, pose);
    SubjectOptions options;
    options.noise_m = 0.0005;
    options.strays = 6;
    options.shuffle = true;
    options.seed = static_cast<std::uint64_t>(code * 31 + place.heading_deg + place.x * 10);
    const std::vector<SubjectMarker> markers = subject.Markers(options);
    std::vector<CMarker> records = ToRecords(markers);

    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(code, 1.8f);
    CSkeletonCreator creator;
    ASSERT_EQ(0, creator.CreateSkeletonFromMarkers(&skeleton, code, static_cast<int>(records.size()),
                                                   records.data()));

    // Every subject marker carries its template marker ID; strays keep theirs.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const int expected = markers[i].number == 0 ? static_cast<int>(i) + 1
                                                    : TemplateMarkerId(kSkeletonId, markers[i].number);
        EXPECT_EQ(expected, records[i].id) << "marker " << markers[i].number;
    }

    if (!IsHand(code)) {
        // 58 adds 2 cm to the measured height.
        EXPECT_NEAR(subject.MeasuredHeight() + (code == -58 ? 0.02 : 0.0), skeleton.height, 0.003);
        const auto boneLength = [&](int childType) {
            return Length(skeleton.bones.FindBoneExact(childType)->restOffset);
        };
        EXPECT_NEAR(subject.ThighLength(), boneLength(kBoneLShin), 0.01);
        EXPECT_NEAR(subject.ThighLength(), boneLength(kBoneRShin), 0.01);
        EXPECT_NEAR(subject.ShinLength(), boneLength(kBoneLFoot), 0.01);
        // JW keeps the shoulder bones' default length (0.2 m for 1.8 m), which
        // the upper arms make up for.
        const double upperArm =
            code == -55 ? subject.Dimensions().shoulderHalfWidth_m + subject.UpperArmLength() - 0.2 * skeleton.height / 1.8
                        : subject.UpperArmLength();
        EXPECT_NEAR(upperArm, boneLength(kBoneRFArm), 0.01);
        EXPECT_NEAR(subject.ForearmLength(), boneLength(kBoneLHand), 0.01);
        // The joints land on the subject's joints: knees and ankles on both sides.
        for (int joint : {kBoneLShin, kBoneRShin, kBoneLFoot, kBoneRFoot, kBoneLHand, kBoneRHand}) {
            const Eigen::Vector3d fitted = ToEigen(skeleton.bones.FindBoneExact(joint)->WorldPosition());
            EXPECT_LT((fitted - subject.Joint(joint)).norm(), 0.015) << "joint " << joint;
        }
    }

    // Each marker is a track marker of its bone, in its role.
    const int attached = static_cast<int>(std::count_if(markers.begin(), markers.end(),
                                                        [](const SubjectMarker& m) { return m.bone != 0; }));
    EXPECT_EQ(attached, skeleton.trackMarkers.GetSize());
    for (const SubjectMarker& m : markers) {
        if (m.bone == 0) continue;
        const CBone* bone = skeleton.bones.FindBone(m.bone);
        ASSERT_NE(nullptr, bone);
        const CTrackMarker* found = nullptr;
        for (int i = 0; i < bone->trackMarkers.GetSize(); ++i) {
            if (bone->trackMarkers[i]->id == TemplateMarkerId(kSkeletonId, m.number)) found = bone->trackMarkers[i];
        }
        ASSERT_NE(nullptr, found) << "marker " << m.number << " not on bone " << m.bone;
        const int role = IsHand(code) ? (m.diameter_m > 0.015 ? 2 : 1) : 0;
        EXPECT_EQ(role, found->sizeClass) << "marker " << m.number;
    }

    // The solved pose holds the fitted bones.
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        const CBone* bone = skeleton.bones[i];
        const CTransform* t = skeleton.SolvedPose()->FindTransformExact(bone->typeId);
        ASSERT_NE(nullptr, t);
        for (int e = 0; e < 16; ++e) {
            ASSERT_TRUE(std::isfinite(bone->worldMatrix[e]));
            EXPECT_FLOAT_EQ(bone->worldMatrix[e], t->matrix[e]) << "bone " << bone->typeId;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Subjects, CreateSkeletonForEveryTemplate,
    ::testing::Combine(::testing::ValuesIn(BuiltCodes()), ::testing::ValuesIn(kPlacements)),
    [](const ::testing::TestParamInfo<std::tuple<int, Placement>>& info) {
        const int code = std::get<0>(info.param);
        return (code < 0 ? "Minus" + std::to_string(-code) : "Code" + std::to_string(code)) + "_" +
               std::get<1>(info.param).name;
    });


// ---- The entry ----

std::vector<CMarker> SubjectRecords(int code, const SubjectPose& pose = {}) {
    return ToRecords(Subject(code, {}, pose).Markers());
}

int Create(CSkeleton& skeleton, int code, std::vector<CMarker>& records) {
    CSkeletonCreator creator;
    return creator.CreateSkeletonFromMarkers(&skeleton, code, static_cast<int>(records.size()),
                                             records.data());
}

TEST(CreateSkeleton, TooFewMarkersComeBeforeAnUnknownCodeAndLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        int code;
        int markers;
        int expected;
    };
    for (const Case& c : {Case{"OneFewer", -37, 36, -1}, Case{"UnknownCodeEnoughMarkers", 37, 40, -2},
                          Case{"UnknownCodeTooFew", 37, 30, -1}, Case{"HandOneFewer", 16, 15, -1},
                          Case{"NoMarkers", -37, 0, -1}}) {
        SCOPED_TRACE(c.name);
        std::vector<CMarker> records = SubjectRecords(-37);
        records.resize(c.markers, CMarker(99, 0, 0, CVector3(0.1f, 1.0f, 0.1f)));
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(c.code == 37 ? -37 : c.code, 1.8f);
        const int trackMarkers = skeleton.trackMarkers.GetSize();
        EXPECT_EQ(c.expected, Create(skeleton, c.code, records));
        EXPECT_EQ(1.8f, skeleton.height);
        EXPECT_EQ(trackMarkers, skeleton.trackMarkers.GetSize());
        for (int i = 0; i < c.markers && i < 37; ++i) EXPECT_EQ(i + 1, records[i].id);
    }
}

TEST(CreateSkeleton, MarkersThatAreNotFiniteDoNotCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(-37, 1.8f);
    std::vector<CMarker> short36 = SubjectRecords(-37);
    short36[4].position.x = nan;
    EXPECT_EQ(-1, Create(skeleton, -37, short36));

    std::vector<CMarker> records = SubjectRecords(-37);
    records.insert(records.begin() + 10, CMarker(101, 0, 0, CVector3(nan, 1.0f, 0.0f)));
    records.push_back(CMarker(102, 0, 0, CVector3(0.0f, inf, 0.0f)));
    records.push_back(CMarker(103, 0, 0, CVector3(0.1f, 1.2f, -inf)));
    EXPECT_EQ(0, Create(skeleton, -37, records));
    EXPECT_EQ(101, records[10].id);
    EXPECT_EQ(102, records[38].id);
    EXPECT_EQ(103, records[39].id);
}

// A frame found by fuzzing: a 34-marker subject whose ankle marker lies far
// aside and whose other ankle marker sits in the middle, with two strays. A
// leg is left without a marker near its foot points: creation fails with a leg
// code instead of parting the leg with a marker that is not there.
TEST(CreateSkeleton, ALegWithoutAMarkerNearItsFootPointsFailsWithALegCode) {
    struct Row {
        float x, y, z, size;
    };
    const Row rows[] = {
        {-0.189067528f, 1.04453373f, 0.0f, 0.008f},     {0.189067528f, 1.04453373f, 0.0f, 0.008f},
        {0.0f, 1.04453373f, 0.0472668819f, 0.008f},     {0.0f, 1.06344056f, -0.0472668819f, 0.008f},
        {0.0f, 1.45945334f, -0.0945337638f, 0.008f},    {-0.0945337638f, 1.30819941f, -0.113440514f, 0.008f},
        {0.0945337638f, 1.30819941f, -0.113440514f, 0.008f}, {0.0f, 1.72961414f, 0.0f, 0.008f},
        {0.0f, 1.66344047f, 0.0945337638f, 0.008f},     {0.0756270066f, 1.65398717f, 0.0f, 0.008f},
        {-0.479999989f, 1.48781347f, -0.0189067516f, 0.008f}, {0.479999989f, 1.48781347f, -0.0189067516f, 0.008f},
        {-0.335000008f, 1.49726689f, 0.0f, 0.008f},     {0.335000008f, 1.49726689f, 0.0f, 0.008f},
        {-0.224800006f, 1.5067203f, 0.0f, 0.008f},      {0.224800006f, 1.5067203f, 0.0f, 0.008f},
        {-0.805626988f, 1.47363341f, 0.0f, 0.008f},     {0.805626988f, 1.47363341f, 0.0f, 0.008f},
        {-0.75363344f, 1.46890676f, 0.0283601284f, 0.008f}, {0.75363344f, 1.46890676f, 0.0283601284f, 0.008f},
        {-0.744180083f, 1.46890676f, -0.0283601284f, 0.008f}, {0.744180083f, 1.46890676f, -0.0283601284f, 0.008f},
        {-0.160707399f, 0.738499999f, 0.0189067516f, 0.008f}, {0.160707399f, 0.738499999f, 0.0189067516f, 0.008f},
        {-0.151254013f, 0.479999989f, 0.0f, 0.008f},    {0.151254013f, 0.479999989f, 0.0f, 0.008f},
        {-0.0945337638f, 0.280000001f, 0.0472668819f, 0.008f}, {0.0945337638f, 0.280000001f, 0.0472668819f, 0.008f},
        {1.5740453e+38f, -0.000136385584f, 0.0f, 0.008f}, {3.08145003e-11f, 0.0799999982f, 0.0f, 0.008f},
        {-0.0945337638f, 0.03273312f, 0.132347271f, 0.008f}, {0.0945337638f, 0.03273312f, 0.132347271f, 0.008f},
        {-1.29939732e+35f, 5.6743379e-06f, 5.85482117e-39f, 0.02f},
        {-1.29807421e+35f, 0.0280064307f, -4.08450047e+31f, 0.02f},
    };
    std::vector<CMarker> records;
    for (const Row& r : rows) {
        records.emplace_back(static_cast<int>(records.size()) + 1, 0, 0, CVector3(r.x, r.y, r.z));
        records.back().size = r.size;
    }
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(34, 1.8f);
    const int result = Create(skeleton, 34, records);
    EXPECT_TRUE(result == -14 || result == -15) << result;
}

// The alternate templates pick the thigh markers by their nearness to probe
// points, and a nearest-marker search reaches only 100 m. Left-thigh markers
// moved a million kilometres outwards (still on the left, at their height)
// leave such a pick empty: creation refuses the legs (a fuzzed 58-marker
// frame wrote the numbers through the missing marker).
TEST(CreateSkeleton, ThighMarkersBeyondTheNearestSearchFailWithTheLegCode) {
    struct Case {
        const char* name;
        int code;
        int moved;  // the left thigh's lowest markers sent away
    };
    for (const Case& c : {Case{"WK58OneMarker", -58, 1}, Case{"WK58TwoMarkers", -58, 2},
                          Case{"QJ55KneeBand", 55, 2}, Case{"JV53KneeBand", -53, 2}}) {
        SCOPED_TRACE(c.name);
        std::vector<SubjectMarker> markers = Subject(c.code).Markers();
        std::vector<SubjectMarker*> thigh;
        for (SubjectMarker& m : markers) {
            if (m.bone == 14) thigh.push_back(&m);
        }
        ASSERT_GE(static_cast<int>(thigh.size()), c.moved);
        std::sort(thigh.begin(), thigh.end(),
                  [](const SubjectMarker* a, const SubjectMarker* b) { return a->position.y() < b->position.y(); });
        for (int i = 0; i < c.moved; ++i) thigh[i]->position.x() -= 1.0e9 * (i + 1);
        std::vector<CMarker> records = ToRecords(markers);
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(c.code, 1.8f);
        EXPECT_EQ(-16, Create(skeleton, c.code, records));
    }
}

TEST(CreateSkeleton, AnIdentifyFailureIsReturnedAsItIsWithoutResettingTheBones) {
    std::vector<SubjectMarker> markers = Subject(-37).Markers();
    for (SubjectMarker& m : markers) {
        if (m.number == 15) m.position.x() += 0.5;  // a head marker far aside
    }
    std::vector<CMarker> records = ToRecords(markers);
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(-37, 1.8f);
    CBone* arm = skeleton.bones.FindBoneExact(kBoneLUArm);
    QuaternionFromZRotation(arm->orientation, 0.5f);
    arm->UpdateWorldMatrix(true);
    const Quaternion turned = arm->orientation;
    EXPECT_EQ(-8, Create(skeleton, -37, records));
    EXPECT_EQ(turned.z, arm->orientation.z);
    // The height is the measured one; no marker was renumbered.
    EXPECT_NEAR(Subject(-37).MeasuredHeight(), skeleton.height, 1e-3);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, records[i].id);
}

TEST(CreateSkeleton, AFitWithoutItsBonesFailsWithTheBonesInTheirRestPose) {
    // A hand skeleton given a body template: identify succeeds, the fit finds
    // no body bones and nothing is attached.
    for (const int code : {-37, -49, -58, -55, -53, -57, 55}) {
        SCOPED_TRACE(code);
        std::vector<CMarker> records = SubjectRecords(code);
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(16, 1.8f);
        CBone* root = skeleton.bones[0];
        root->orientation = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
        root->UpdateWorldMatrix(true);
        const int trackMarkers = skeleton.trackMarkers.GetSize();
        EXPECT_EQ(-2, Create(skeleton, code, records));
        EXPECT_EQ(0.0f, root->orientation.y);
        EXPECT_EQ(trackMarkers, skeleton.trackMarkers.GetSize());
    }
    // A body skeleton without finger bones given a finger template: the fit
    // moves nothing before it finds them missing (a fitted hip would face the
    // subject's heading).
    SubjectPose turned;
    turned.heading_deg = 90.0;
    for (const int code : {-49, -57, 59}) {
        SCOPED_TRACE(code);
        std::vector<CMarker> records = SubjectRecords(code, turned);
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(-41, 1.8f);
        skeleton.typeCode = code;
        EXPECT_EQ(-2, Create(skeleton, code, records));
        EXPECT_EQ(0.0f, skeleton.bones.FindBoneExact(kBoneHip)->orientation.y);
        EXPECT_EQ(0.0f, skeleton.bones.FindBoneExact(kBoneLShin)->orientation.x);
    }
}

TEST(CreateSkeleton, SurplusMarkersInsideTheSmallestBoxGoByTheirDistanceFromTheTop) {
    std::vector<CMarker> records = SubjectRecords(-37);
    for (int i = 0; i < 3; ++i) {
        records.push_back(CMarker(40 + i, 0, 0, CVector3(1.4f, 0.5f + 0.3f * i, -1.4f + 0.2f * i)));
    }
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(-37, 1.8f);
    EXPECT_EQ(0, Create(skeleton, -37, records));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(40 + i, records[37 + i].id);
}

TEST(CreateSkeleton, ARefitReplacesTheTrackMarkersAndTheHeight) {
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(-37, 1.8f);
    std::vector<CMarker> first = SubjectRecords(-37);
    ASSERT_EQ(0, Create(skeleton, -37, first));
    SyntheticScene::BodyDimensions taller;
    taller.thigh_m = 0.52;
    std::vector<CMarker> second = ToRecords(Subject(-37, taller).Markers());
    ASSERT_EQ(0, Create(skeleton, -37, second));
    EXPECT_EQ(37, skeleton.trackMarkers.GetSize());
    EXPECT_NEAR(0.52f, Length(skeleton.bones.FindBoneExact(kBoneRShin)->restOffset), 0.01f);
    EXPECT_NEAR(Subject(-37, taller).MeasuredHeight(), skeleton.height, 1e-3);
}

struct FailureCase {
    const char* name;
    int code;
    int number;                 // the marker moved; 0 = none
    Eigen::Vector3d move;
    bool armsHanging;
    double scale;
    int expected;
    bool sameSize = false;      // every marker of one size
};

class CreateSkeletonFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CreateSkeletonFailure, GivesTheCodeOfTheStepThatCannotFindItsMarkers) {
    const FailureCase& c = GetParam();
    std::vector<SubjectMarker> markers =
        Subject(c.code, {}, c.armsHanging ? SubjectPose::ArmsHanging() : SubjectPose()).Markers();
    for (SubjectMarker& m : markers) {
        if (m.number == c.number) m.position += c.move;
        m.position *= c.scale;
        if (c.sameSize) m.diameter_m = 0.014;
    }
    std::vector<CMarker> records = ToRecords(markers);
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(c.code, 1.8f);
    const int trackMarkers = skeleton.trackMarkers.GetSize();
    EXPECT_EQ(c.expected, Create(skeleton, c.code, records));
    EXPECT_EQ(trackMarkers, skeleton.trackMarkers.GetSize());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, records[i].id);
}

const Eigen::Vector3d kStay = Eigen::Vector3d::Zero();

INSTANTIATE_TEST_SUITE_P(
    Templates, CreateSkeletonFailure,
    ::testing::Values(
        FailureCase{"Minus37TooTall", -37, 0, kStay, false, 2.0, -4},
        FailureCase{"Minus37TooShort", -37, 0, kStay, false, 0.25, -4},
        FailureCase{"Minus37HeadMarkerAside", -37, 15, {0.5, 0.0, 0.0}, false, 1.0, -8},
        FailureCase{"Minus37HipMarkerBehind", -37, 7, {0.0, 0.0, -0.9}, false, 1.0, -5},
        FailureCase{"Minus37HandMarkerApart", -37, 20, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Minus37ArmsHanging", -37, 0, kStay, true, 1.0, -11},
        FailureCase{"Minus37KneeAcrossTheMiddle", -37, 31, {0.3, 0.0, 0.0}, false, 1.0, -16},
        FailureCase{"Minus37ToeFarAhead", -37, 34, {0.0, 0.0, 0.6}, false, 1.0, -15},
        FailureCase{"Code36HandMarkerApart", 36, 19, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Code36ArmsHanging", 36, 0, kStay, true, 1.0, -11},
        FailureCase{"Minus36HeadMarkerAside", -36, 14, {0.5, 0.0, 0.0}, false, 1.0, -8},
        FailureCase{"Minus41HandMarkerApart", -41, 20, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Code40HeelFarBehind", 40, 35, {0.0, 0.0, -0.6}, false, 1.0, -15},
        FailureCase{"Minus40ArmsHanging", -40, 0, kStay, true, 1.0, -11},
        FailureCase{"Minus49FingerApart", -49, 25, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Minus49HeelFarBehind", -49, 44, {0.0, 0.0, -0.6}, false, 1.0, -15},
        FailureCase{"Minus48ArmsHanging", -48, 0, kStay, true, 1.0, -11},
        FailureCase{"Minus48KneeAcrossTheMiddle", -48, 38, {0.3, 0.0, 0.0}, false, 1.0, -16},
        FailureCase{"Minus58ArmsHanging", -58, 0, kStay, true, 1.0, -11},
        FailureCase{"Minus58HipNotLevel", -58, 5, {0.0, -0.2, 0.0}, false, 1.0, -5},
        FailureCase{"Minus58LowerBackMarkerAside", -58, 6, {0.0, 0.0, -0.5}, false, 1.0, -6},
        FailureCase{"Minus55HandMarkerApart", -55, 25, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Minus53HeelFarBehind", -53, 43, {0.0, 0.0, -0.6}, false, 1.0, -15},
        FailureCase{"Minus57ArmsHanging", -57, 0, kStay, true, 1.0, -11},
        FailureCase{"Code55HeadMarkerAside", 55, 12, {0.5, 0.0, 0.0}, false, 1.0, -8},
        FailureCase{"Code59ShinAcrossTheMiddle", 59, 45, {0.3, 0.0, 0.0}, false, 1.0, -16},
        FailureCase{"Code34HandMarkerApart", 34, 18, {-0.5, 0.0, 0.0}, false, 1.0, -11},
        FailureCase{"Minus34ArmsHanging", -34, 0, kStay, true, 1.0, -11},
        FailureCase{"Code38HeelFarBehind", 38, 29, {0.0, 0.0, -0.6}, false, 1.0, -15},
        FailureCase{"Code38KneeAcrossTheMiddle", 38, 24, {0.3, 0.0, 0.0}, false, 1.0, -16},
        FailureCase{"HandAllMarkersAlike", 16, 0, kStay, false, 1.0, -11, true},
        FailureCase{"HandTooLarge", -16, 0, kStay, false, 2.0, -11},
        FailureCase{"HandThumbApart", 16, 5, {0.0, 0.0, -0.07}, false, 1.0, -12}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });


// 34 and 38 put the ankles at 0.08 m whatever the subject's ankle height; the
// other templates take them from the markers.
TEST(CreateSkeleton, TheTemplatesWithoutShoulderMarkersPutTheAnklesAtAFixedHeight) {
    SyntheticScene::BodyDimensions high;
    high.ankleHeight_m = 0.12;
    high.shin_m = 0.36;
    for (const auto& [code, ankleY] : {std::pair{34, 0.08}, std::pair{38, 0.08}, std::pair{-37, 0.12}}) {
        SCOPED_TRACE(code);
        std::vector<CMarker> records = ToRecords(Subject(code, high).Markers());
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(code, 1.8f);
        ASSERT_EQ(0, Create(skeleton, code, records));
        EXPECT_NEAR(ankleY, skeleton.bones.FindBoneExact(kBoneLFoot)->WorldPosition().y, 0.003);
        EXPECT_NEAR(ankleY, skeleton.bones.FindBoneExact(kBoneRFoot)->WorldPosition().y, 0.003);
    }
}

// Markers that two bones share: a bone borrows the track marker another bone
// holds (the hands of the templates with forearms their wrist markers, the JW
// shoulders their back markers from the chest), linked to it, and the
// skeleton's own list holds each marker once.
TEST(CreateSkeleton, BorrowedMarkersLinkToTheTrackMarkersOfTheBonesThatHoldThem) {
    struct Case {
        int code;
        int bone;
        std::vector<int> borrowed;  // template numbers, in order
    };
    for (const Case& c : {Case{-37, kBoneLHand, {}}, Case{-49, kBoneLHand, {20}}, Case{-48, kBoneRHand, {30}},
                          Case{-58, kBoneRHand, {36, 37}}, Case{-55, kBoneLHand, {22, 23}},
                          Case{-55, kBoneRShoulder, {29}}, Case{-53, kBoneLHand, {21, 22}},
                          Case{-57, kBoneRHand, {33}}, Case{55, kBoneLHand, {22, 23}},
                          Case{59, kBoneRHand, {35, 36}}}) {
        SCOPED_TRACE(::testing::Message() << c.code << " bone " << c.bone);
        std::vector<CMarker> records = SubjectRecords(c.code);
        CSkeleton skeleton(kSkeletonId);
        skeleton.CreateBones(c.code, 1.8f);
        ASSERT_EQ(0, Create(skeleton, c.code, records));
        const CBone* bone = skeleton.bones.FindBoneExact(c.bone);
        ASSERT_EQ(c.borrowed.size(), static_cast<std::size_t>(bone->borrowedMarkers.GetSize()));
        for (std::size_t i = 0; i < c.borrowed.size(); ++i) {
            const CTrackMarker* borrowed = bone->borrowedMarkers[static_cast<int>(i)];
            EXPECT_EQ(TemplateMarkerId(kSkeletonId, c.borrowed[i]), borrowed->id);
            ASSERT_NE(nullptr, borrowed->link);
            EXPECT_EQ(borrowed->id, borrowed->link->id);
            EXPECT_NE(bone, borrowed->link->bone);
        }
        EXPECT_EQ(std::abs(c.code), skeleton.trackMarkers.GetSize());
    }
}

// The JV fit lowers the pelvis and moves it 0.03 s along world -z, which is
// backwards only for a subject facing +Z.
TEST(CreateSkeleton, TheJVHipMovesAlongWorldMinusZWhicheverWayTheSubjectFaces) {
    for (const int code : {-53, -57}) {
        for (const double heading : {0.0, 180.0}) {
            SCOPED_TRACE(::testing::Message() << code << " heading " << heading);
            SubjectPose pose;
            pose.heading_deg = heading;
            const Subject subject(code, {}, pose);
            std::vector<CMarker> records = ToRecords(subject.Markers());
            CSkeleton skeleton(kSkeletonId);
            skeleton.CreateBones(code, 1.8f);
            ASSERT_EQ(0, Create(skeleton, code, records));
            // The front and back hip pairs lie 0.03 s ahead of the pelvis.
            const Eigen::Vector3d expected =
                subject.Joint(kBoneHip) + subject.Facing() * 0.03 * subject.Scale() -
                Eigen::Vector3d(0.0, 0.0, 0.03 * skeleton.height / 1.8);
            const Eigen::Vector3d hip = ToEigen(skeleton.bones.FindBoneExact(kBoneHip)->WorldPosition());
            EXPECT_LT((hip - expected).norm(), 0.002);
            EXPECT_NEAR(heading == 0.0 ? 0.0 : 0.06 * subject.Scale(), (hip - subject.Joint(kBoneHip)).norm(),
                        0.003);
        }
    }
}

// The finger templates turn each hand onto its knuckle markers and spread the
// knuckles by the markers' distances from the wrist: 49 measures them in the
// turned hand, so a hand bent at the wrist spreads as a straight one; 48
// measures them in the forearm's frame, where the bend shortens them.
TEST(CreateSkeleton, FingerTemplatesTurnTheHandsAndSpreadTheKnucklesInTheirOwnFrames) {
    for (const auto& [code, followsTheBend] : {std::pair{-49, true}, std::pair{-48, false}}) {
        SCOPED_TRACE(code);
        float pinky[2] = {};
        for (int bent = 0; bent < 2; ++bent) {
            SubjectPose pose;
            pose.heading_deg = 180.0;
            pose.Rotate(kBoneLHand, Eigen::Vector3d::UnitY(), bent ? -20.0 : 0.0);
            pose.Rotate(kBoneRHand, Eigen::Vector3d::UnitY(), bent ? 20.0 : 0.0);
            const Subject subject(code, {}, pose);
            std::vector<CMarker> records = ToRecords(subject.Markers());
            CSkeleton skeleton(kSkeletonId);
            skeleton.CreateBones(code, 1.8f);
            ASSERT_EQ(0, Create(skeleton, code, records));
            // The back of each hand faces up and its fingers point along the
            // subject's hand.
            for (const int hand : {kBoneLHand, kBoneRHand}) {
                const CBone* bone = skeleton.bones.FindBoneExact(hand);
                const Eigen::Vector3d up(bone->worldMatrix[4], bone->worldMatrix[5], bone->worldMatrix[6]);
                EXPECT_GT(up.y(), 0.99) << "hand " << hand << " bent " << bent;
                const CBone* index = skeleton.bones.FindBoneExact(hand == kBoneLHand ? 25 : 40);
                const CBone* little = skeleton.bones.FindBoneExact(hand == kBoneLHand ? 34 : 49);
                const Eigen::Vector3d knuckles =
                    (ToEigen(index->WorldPosition()) + ToEigen(little->WorldPosition())) / 2.0 -
                    ToEigen(bone->WorldPosition());
                const Eigen::Vector3d along = subject.Frame(hand) * Eigen::Vector3d(hand == kBoneLHand ? -1 : 1, 0, 0);
                EXPECT_GT(knuckles.normalized().dot(along), 0.97) << "hand " << hand << " bent " << bent;
            }
            pinky[bent] = skeleton.bones.FindBoneExact(34)->restOffset.x;
            EXPECT_EQ(-pinky[bent], skeleton.bones.FindBoneExact(49)->restOffset.x);
        }
        if (followsTheBend) {
            EXPECT_NEAR(pinky[0], pinky[1], 0.003);
        } else {
            EXPECT_GT(std::fabs(pinky[0] - pinky[1]), 0.01);
        }
    }
}

// The creation preview refits a tracked skeleton while the solver's thread
// runs its frame cycle on it under the skeleton's lock. Under ThreadSanitizer
// (scripts/test.sh tsan) this shows that a refit holds that lock throughout.
TEST(CreateSkeleton, ARefitRunsBesideAnotherThreadsFrameCycle) {
    CSkeleton skeleton(kSkeletonId);
    skeleton.CreateBones(-37, 1.8f);
    std::vector<CMarker> first = SubjectRecords(-37);
    ASSERT_EQ(0, Create(skeleton, -37, first));
    std::atomic<bool> done{false};
    std::atomic<int> cycles{0};
    std::thread frameCycle([&] {
        while (!done.load()) {
            ScopedLock guard(skeleton.skeletonLock);
            skeleton.bones[0]->UpdateWorldMatrix(true);
            skeleton.bones[0]->UpdateTrackMarkers(true);
            skeleton.SolvedPose()->CopyFromSkeleton(skeleton);
            cycles.fetch_add(1);
        }
    });
    // Refit until the frame cycle has run beside at least a few refits.
    int refits = 0;
    while (refits < 10 || cycles.load() == 0) {
        std::vector<CMarker> again = SubjectRecords(-37, SubjectPose());
        EXPECT_EQ(0, Create(skeleton, -37, again));
        ++refits;
    }
    done = true;
    frameCycle.join();
    EXPECT_EQ(37, skeleton.trackMarkers.GetSize());
}

}  // namespace
