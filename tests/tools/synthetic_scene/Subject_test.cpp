/*
 * Checks the synthetic subject: its placement tables, the joints and markers of its calibration
 * pose, and what dimensions, pose and output options change. Most tests build two subjects that
 * differ in one setting and compare them marker by marker, which relies on the same marker order
 * in both as long as nothing is shuffled. Lengths are in metres, with Y up and the unturned
 * subject facing +Z.
 */
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace SyntheticScene {
namespace {

// Bone numbers, as passed to Joint and found in SubjectMarker::bone.
constexpr int kLUArm = 7, kLFArm = 8, kLHand = 9, kRUArm = 11, kRHand = 13;
constexpr int kLThigh = 14, kLShin = 15, kLFoot = 16, kRThigh = 18, kRShin = 19, kRFoot = 20;

// The size of a placement code is its number of markers, and the sign tells apart placements of
// the same size: 16 and -16 are the two hands, with 16 markers each.
int MarkerCount(int code) { return std::abs(code); }

TEST(SubjectTables, EveryTableNumbersItsMarkersOnceFromOneUpToItsCount) {
    for (int code : PlacementCodes()) {
        SCOPED_TRACE(code);
        const auto rows = PlacementTable(code);
        ASSERT_EQ(MarkerCount(code), static_cast<int>(rows.size()));
        std::set<int> numbers;
        for (const PlacementRow& row : rows) {
            EXPECT_GE(row.number, 1);
            // The bound is the same for tables of every size, so a number may be greater than the
            // row count of its table.
            EXPECT_LE(row.number, 59);
            EXPECT_TRUE(numbers.insert(row.number).second) << "number " << row.number << " twice";
            EXPECT_GE(row.anchor, 1);
            EXPECT_LE(row.anchor, kSubjectBoneCount);
        }
    }
    // The sign matters: -37 is a placement but 37 is not, and an unknown code gives an empty
    // table.
    EXPECT_TRUE(PlacementTable(37).empty());
}

TEST(Subject, CalibrationPoseHasTheDimensionsLimbsAndTheMeasuredScale) {
    BodyDimensions d;
    d.thigh_m = 0.5;
    d.upperArm_m = 0.31;
    const Subject subject(-37, d);
    const auto markers = subject.Markers();
    double high = -1e9, low = 1e9;
    for (const SubjectMarker& m : markers) {
        high = std::max(high, m.position.y());
        low = std::min(low, m.position.y());
    }
    EXPECT_NEAR(high - low, subject.MeasuredHeight(), 1e-9);
    // The scale is the height between the lowest and highest marker, divided by 1.8. A measured
    // 1.71 m gives 0.95.
    EXPECT_NEAR(subject.MeasuredHeight() / 1.8, subject.Scale(), 1e-9);

    EXPECT_NEAR(0.5, (subject.Joint(kLShin) - subject.Joint(kLThigh)).norm(), 1e-9);
    EXPECT_NEAR(d.shin_m, (subject.Joint(kRFoot) - subject.Joint(kRShin)).norm(), 1e-9);
    EXPECT_NEAR(0.31, (subject.Joint(kLFArm) - subject.Joint(kLUArm)).norm(), 1e-9);
    // The two lengths add up to the distance from shoulder to wrist only because the elbow is
    // straight in this pose.
    EXPECT_NEAR(d.upperArm_m + d.forearm_m, (subject.Joint(kRHand) - subject.Joint(kRUArm)).norm(),
                1e-9);
    EXPECT_NEAR(d.ankleHeight_m, subject.Joint(kLFoot).y(), 1e-9);
    // Facing +Z, the right side at +X: the right hand is the one at +X.
    EXPECT_GT(subject.Joint(kRHand).x(), 0.5);
    EXPECT_LT(subject.Joint(kLHand).x(), -0.5);
    // The hip joints sit 0.1 s to either side of the pelvis, as the skeleton's.
    EXPECT_NEAR(0.2 * subject.Scale(), (subject.Joint(kRThigh) - subject.Joint(kLThigh)).norm(), 1e-9);
}

// A wider hand spread moves the two wrist markers of each hand apart across
// the wrist, about their middle, and nothing else: the rules that tell the
// hand markers apart (distance from the body axis) stay met.
TEST(Subject, HandMarkerSpreadWidensEachWristPairOnly) {
    for (int code : {-37, 36, 34}) {
        SCOPED_TRACE(code);
        BodyDimensions wide;
        wide.handMarkerSpread = 1.5;
        const auto plain = Subject(code).Markers();
        const auto widened = Subject(code, wide).Markers();
        ASSERT_EQ(plain.size(), widened.size());
        std::vector<std::size_t> moved;
        // The spread changes no marker's index, so equal indices are the same marker in both
        // lists.
        for (std::size_t i = 0; i < plain.size(); ++i)
            if ((plain[i].position - widened[i].position).norm() > 1e-9) moved.push_back(i);
        ASSERT_EQ(moved.size(), 4u);
        for (int hand : {kLHand, kRHand}) {
            SCOPED_TRACE(hand);
            std::vector<std::size_t> pair;
            for (std::size_t i : moved)
                if (plain[i].bone == hand) pair.push_back(i);
            ASSERT_EQ(pair.size(), 2u);
            const auto& a = plain[pair[0]];
            const auto& b = plain[pair[1]];
            const auto& wa = widened[pair[0]];
            const auto& wb = widened[pair[1]];
            // 1.5 times as far apart across the wrist; they also differ a
            // centimetre along it.
            EXPECT_GT((wa.position - wb.position).norm(), 1.45 * (a.position - b.position).norm());
            // Only the part across the wrist is stretched, so the whole distance grows by slightly
            // less than 1.5. With 6 cm across and 1 cm along, it goes from 6.08 to 9.06 cm, a
            // factor of 1.49.
            EXPECT_LT((wa.position - wb.position).norm(), 1.5 * (a.position - b.position).norm());
            EXPECT_LT(((wa.position + wb.position) - (a.position + b.position)).norm() / 2, 1e-9);
        }
    }
}

TEST(Subject, HeadingAndPlaceTurnAndMoveTheWholeSubject) {
    const Subject still(-37);
    SubjectPose pose;
    pose.place = Eigen::Vector3d(1.0, 0.0, -0.5);
    pose.heading_deg = 90.0;
    const Subject turned(-37, {}, pose);
    EXPECT_NEAR(still.MeasuredHeight(), turned.MeasuredHeight(), 1e-12);
    EXPECT_TRUE(turned.Facing().isApprox(Eigen::Vector3d::UnitX(), 1e-12));
    // Right is up crossed with facing. Facing +Z this gives +X, and after the turn to +X it gives
    // -Z.
    EXPECT_TRUE(turned.Right().isApprox(Eigen::Vector3d::UnitY().cross(turned.Facing()), 1e-12));

    const auto a = still.Markers();
    const auto b = turned.Markers();
    ASSERT_EQ(a.size(), b.size());
    // The turn is about the vertical axis through the origin, and the place is added afterwards.
    for (std::size_t i = 0; i < a.size(); ++i) {
        // 90 degrees about +Y: (x, y, z) -> (z, y, -x).
        const Eigen::Vector3d expected =
            pose.place + Eigen::Vector3d(a[i].position.z(), a[i].position.y(), -a[i].position.x());
        EXPECT_TRUE(b[i].position.isApprox(expected, 1e-12)) << "marker " << a[i].number;
    }

    SubjectPose back;
    back.heading_deg = 180.0;
    EXPECT_TRUE(Subject(-37, {}, back).Facing().isApprox(-Eigen::Vector3d::UnitZ(), 1e-12));
}

TEST(Subject, JointRotationsTurnTheLimbBelowTheJointOnly) {
    const Subject standing(-37);
    const Subject hanging(-37, {}, SubjectPose::ArmsHanging());
    // The shoulder is the joint being turned, so it stays where it was while the hand moves.
    EXPECT_TRUE(hanging.Joint(kLUArm).isApprox(standing.Joint(kLUArm), 1e-12));
    const double arm = hanging.Dimensions().upperArm_m + hanging.Dimensions().forearm_m;
    const Eigen::Vector3d drop = hanging.Joint(kLHand) - hanging.Joint(kLUArm);
    EXPECT_NEAR(arm, drop.norm(), 1e-9);
    // The arm is turned 80 degrees down from the horizontal and not a full 90, so the hand drops
    // by 0.985 of the arm's length.
    EXPECT_NEAR(-arm * std::sin(80.0 * 3.14159265358979323846 / 180.0), drop.y(), 1e-9);
    // The right arm has to turn the opposite way to come down; with the left arm's sign it would
    // go up.
    EXPECT_LT((hanging.Joint(kRHand) - hanging.Joint(kRUArm)).y(), -0.5);
    // The scale is the calibration pose's, whatever the pose.
    EXPECT_DOUBLE_EQ(standing.Scale(), hanging.Scale());
}

TEST(Subject, OptionsAddNoiseStraysAndShuffle) {
    const Subject subject(-37);
    const auto clean = subject.Markers();

    SubjectOptions options;
    options.noise_m = 0.001;
    options.strays = 12;
    options.extraMarkers = {Eigen::Vector3d(0.2, 0.3, 0.4)};
    const auto noisy = subject.Markers(options);
    // The 13 additional entries are the 12 strays and the one extra marker. Without shuffling they
    // follow the subject's markers in that order, which the indices below depend on.
    ASSERT_EQ(clean.size() + 13, noisy.size());
    double largest = 0.0;
    bool moved = false;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        EXPECT_EQ(clean[i].number, noisy[i].number);
        const double d = (clean[i].position - noisy[i].position).norm();
        largest = std::max(largest, d);
        moved = moved || d > 0.0;
    }
    EXPECT_TRUE(moved);
    // The limit is ten times the noise setting, wide enough for random outliers.
    EXPECT_LT(largest, 0.01);
    for (std::size_t i = clean.size(); i < clean.size() + 12; ++i) {
        // The number 0 marks a stray, as the placement tables count from 1.
        EXPECT_EQ(0, noisy[i].number);
        const Eigen::Vector3d& p = noisy[i].position;
        EXPECT_TRUE(std::fabs(p.x()) > 4.2 || std::fabs(p.z()) > 4.2) << p.transpose();
    }
    // Extra markers are passed through without noise, hence the exact comparison.
    EXPECT_EQ(Eigen::Vector3d(0.2, 0.3, 0.4), noisy.back().position);

    // Back to the defaults, so that noise and strays do not disturb the comparison of the order.
    options = {};
    options.shuffle = true;
    options.seed = 7;
    const auto shuffled = subject.Markers(options);
    ASSERT_EQ(clean.size(), shuffled.size());
    bool reordered = false;
    std::multiset<int> a, b;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        a.insert(clean[i].number);
        b.insert(shuffled[i].number);
        reordered = reordered || clean[i].number != shuffled[i].number;
    }
    // Shuffling may change the order only: the same numbers must come out equally often.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(reordered);
    EXPECT_EQ(shuffled.size(), subject.Markers(options).size());
    // The same seed gives the same order again.
    EXPECT_EQ(shuffled[0].position, subject.Markers(options)[0].position);
}

TEST(Subject, HandsSitOnTheirSideAndNumberTheirLargeMarkersInOutputOrder) {
    for (const int code : {16, -16}) {
        SCOPED_TRACE(code);
        const Subject hand(code);
        const Subject body(-37);
        // A hand takes its scale from the whole body's calibration pose and not from the extent of
        // its own few markers.
        EXPECT_DOUBLE_EQ(body.Scale(), hand.Scale());
        // A positive code is the left hand and a negative one the right.
        const int wrist = code > 0 ? kLHand : kRHand;
        SubjectOptions options;
        options.shuffle = true;
        options.seed = 3;
        const auto markers = hand.Markers(options);
        ASSERT_EQ(16u, markers.size());
        std::vector<int> large;
        for (const SubjectMarker& m : markers) {
            EXPECT_LT((m.position - hand.Joint(wrist)).norm(), 0.2);
            // A diameter of 15 mm separates the large markers from the small ones.
            if (m.diameter_m > 0.015) large.push_back(m.number);
        }
        // The output is shuffled, yet the large markers read 1, 2, 3. Their numbers follow their
        // order in the output and so do not name a fixed place on the hand.
        EXPECT_EQ((std::vector<int>{1, 2, 3}), large);
    }
}

}  // namespace
}  // namespace SyntheticScene
