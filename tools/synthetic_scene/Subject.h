#pragma once

// Skeleton subjects: a person with known limb lengths, posed by joint angles
// and wearing the markers of one marker-set template, for the tests of
// skeleton creation and skeleton acquisition.
//
// Body model. Bones are numbered as the skeleton's bone types (Hip 1, Ab 2,
// Chest 3, Neck 4, Head 5, LShoulder 6, LUArm 7, LFArm 8, LHand 9, RShoulder
// 10 ... RHand 13, LThigh 14, LShin 15, LFoot 16, LToe 17, RThigh 18 ... RToe
// 21). A bone's joint is where it begins: LUArm's joint is the shoulder, LFArm's
// the elbow, LHand's the wrist, LShin's the knee, LFoot's the ankle. In the
// calibration pose (every joint angle zero) the subject stands upright facing
// +Z with the arms stretched out sideways; its right side is +X (the side the
// skeleton's R bones take), +Y is up, and the origin lies on the floor between
// the feet. A pose turns the whole subject about +Y by its heading (90 degrees
// takes +Z to +X) and puts that origin at its place; a joint rotation turns the
// bone and everything below it about the bone's joint.
//
// Scale. Distances that the templates measure relative to the subject's size
// are written in the placement tables for a 1.8 m subject and multiplied by
// s = measured height / 1.8, where the measured height is the one the
// identification measures: the highest body marker's y minus the lowest's, in
// the calibration pose. The limb lengths themselves are the dimensions', not
// scaled, so they differ from the skeleton's default proportions.
//
// Placement tables. One table per template code (PlacementTable): for every
// marker its template marker number, the bone the template attaches it to, and
// where it sits (an anchor bone, a fraction along that bone's segment and an
// offset in the bone's frame in units of s) and its diameter. Each table meets
// every rule of its template's identification with a margin of a centimetre or
// more, so that small noise never changes an identification; the comments in
// Subject.cpp give the rule each placement serves.
//
// Hands. The codes 16 (left) and -16 (right) put the sixteen markers of the
// hand template on the subject's left or right hand and nothing else. The
// hand template numbers its three large markers 1 to 3 in input order, so
// Markers() renumbers them by their order in its output (after shuffling).
//
// Everything random comes from the options' seed. Plain values, no locks.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace SyntheticScene {

constexpr int kSubjectBoneCount = 21;  // body bone types 1 .. 21

// Limb lengths in metres. The defaults differ from the skeleton's default
// proportions (thigh and shin 0.42, upper arm 0.26, forearm 0.27 for 1.8 m).
struct BodyDimensions {
    double ankleHeight_m = 0.08;       // floor to ankle joint
    double shin_m = 0.40;              // knee to ankle
    double thigh_m = 0.47;             // hip joint to knee
    double spine_m = 0.50;             // hip joints' midpoint to the neck base (shoulder height)
    double neck_m = 0.10;              // neck base to the head joint
    double shoulderHalfWidth_m = 0.19; // neck base to each shoulder joint
    double upperArm_m = 0.29;          // shoulder to elbow
    double forearm_m = 0.25;           // elbow to wrist
    double foot_m = 0.14;              // ankle to the toe joint, forward
    // The spacing of the two wrist markers of the baseline templates across
    // the wrist, times the table's (6 cm for a 1.8 m subject). Wider hand
    // markers stay apart in cameras that draw each marker larger than it is.
    double handMarkerSpread = 1.0;
};

// Where and how the subject stands. Joint rotations are in the bone's own
// frame of the calibration pose (x = subject's right, y = up, z = forward).
struct SubjectPose {
    Eigen::Vector3d place = Eigen::Vector3d::Zero();  // floor point between the feet
    double heading_deg = 0.0;                         // 0 faces +Z, 180 faces -Z
    std::array<Eigen::Matrix3d, kSubjectBoneCount + 1> joint = Identities();

    // Turns bone (and what hangs from it) by degrees about axis.
    SubjectPose& Rotate(int bone, const Eigen::Vector3d& axis, double degrees);
    // Both arms hanging down beside the body (upper arms turned by 80 degrees).
    static SubjectPose ArmsHanging();

    static std::array<Eigen::Matrix3d, kSubjectBoneCount + 1> Identities();
};

struct SubjectOptions {
    double noise_m = 0.0;     // standard deviation of the Gaussian noise per coordinate
    int strays = 0;           // markers outside the largest crop box (|x| or |z| > 4.2 m)
    std::vector<Eigen::Vector3d> extraMarkers;  // further strays at given places
    bool shuffle = false;     // output in random order instead of table order
    std::uint64_t seed = 1;
};

// One placement: see the file comment.
struct PlacementRow {
    int number;               // template marker number
    int bone;                 // bone type the template attaches it to; 0 = none
    int anchor;               // bone type whose joint and frame place it
    double along;             // fraction of the anchor's segment from its joint
    Eigen::Vector3d offset;   // in the anchor's frame, metres for a 1.8 m subject
    double diameter_m;
    // A wrist marker: its offset across the wrist (z) is scaled by
    // BodyDimensions::handMarkerSpread.
    bool acrossWrist = false;
};

// One marker of a subject.
struct SubjectMarker {
    int number = 0;           // template marker number; 0 for a stray
    int bone = 0;             // bone type it belongs to; 0 for none and for strays
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    double diameter_m = 0.014;
};

// The table of a template code; empty for a code without one.
std::span<const PlacementRow> PlacementTable(int templateCode);
// The codes that have a table, in a fixed order.
std::span<const int> PlacementCodes();

class Subject {
public:
    Subject(int templateCode, const BodyDimensions& dimensions = {}, const SubjectPose& pose = {});

    int TemplateCode() const { return mCode; }
    const BodyDimensions& Dimensions() const { return mDimensions; }
    const SubjectPose& Pose() const { return mPose; }

    // The template's markers in the pose (body markers first, in table order,
    // then strays), or shuffled.
    std::vector<SubjectMarker> Markers(const SubjectOptions& options = {}) const;

    // The calibration pose's measured height (highest minus lowest body marker)
    // and s = that / 1.8.
    double MeasuredHeight() const { return mMeasuredHeight; }
    double Scale() const { return mScale; }

    // World position of a bone's joint (1 .. 21) in the pose.
    Eigen::Vector3d Joint(int bone) const;
    // World rotation of a bone's frame in the pose (heading included).
    Eigen::Matrix3d Frame(int bone) const;
    // Facing direction and the subject's right (both horizontal, unit) of the
    // calibration pose turned by the heading.
    Eigen::Vector3d Facing() const;
    Eigen::Vector3d Right() const;

    // Segment lengths the fits are expected to recover.
    double ThighLength() const { return mDimensions.thigh_m; }
    double ShinLength() const { return mDimensions.shin_m; }
    double UpperArmLength() const { return mDimensions.upperArm_m; }
    double ForearmLength() const { return mDimensions.forearm_m; }

private:
    struct Bones {
        std::array<Eigen::Vector3d, kSubjectBoneCount + 1> joint;
        std::array<Eigen::Matrix3d, kSubjectBoneCount + 1> frame;
    };
    // Joints and frames in the subject's own coordinates for a scale s.
    Bones Solve(const SubjectPose& pose, double s) const;
    // Positions of the table's markers in the subject's own coordinates.
    std::vector<Eigen::Vector3d> Place(const Bones& bones, double s) const;
    Eigen::Vector3d Segment(int bone, double s) const;
    Eigen::Vector3d ToWorld(const Eigen::Vector3d& local) const;

    int mCode;
    BodyDimensions mDimensions;
    SubjectPose mPose;
    double mScale = 1.0;
    double mMeasuredHeight = 1.8;
    Bones mBones;
};

}  // namespace SyntheticScene
