#include "tools/synthetic_scene/Subject.h"

#include "tools/synthetic_scene/SubjectBones.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <map>
#include <utility>

namespace SyntheticScene {
namespace {

constexpr double kReferenceHeight = 1.8;
constexpr double kLargeMarker = 0.019;
constexpr double kBodyMarker = 0.014;
constexpr double kFingerMarker = 0.007;

int ParentOf(int bone) {
    static constexpr int kParents[kSubjectBoneCount + 1] = {
        0, 0, kHip, kAb, kChest, kNeck, kChest, kLShoulder, kLUArm, kLFArm, kChest, kRShoulder,
        kRUArm, kRFArm, kHip, kLThigh, kLShin, kLFoot, kHip, kRThigh, kRShin, kRFoot};
    return kParents[bone];
}

// The right side's bone type of a left-side one (fingers included); others
// stay.
int MirrorBone(int bone) {
    if (bone >= kLShoulder && bone <= kLHand) return bone + 4;
    if (bone >= kLThigh && bone <= kLToe) return bone + 4;
    if (bone >= 22 && bone <= 36) return bone + 15;
    return bone;
}

Eigen::Vector3d MirrorX(const Eigen::Vector3d& v) { return {-v.x(), v.y(), v.z()}; }

// Builds a table: One() for a marker on the body's middle, Both() for a pair
// written for the left side and mirrored onto the right.
class TableBuilder {
public:
    TableBuilder& One(int number, int bone, int anchor, double along, Eigen::Vector3d offset,
                      double diameter = kBodyMarker) {
        mRows.push_back({number, bone, anchor, along, offset, diameter});
        return *this;
    }
    TableBuilder& Both(int leftNumber, int rightNumber, int leftBone, int leftAnchor, double along,
                       Eigen::Vector3d leftOffset, double diameter = kBodyMarker) {
        mRows.push_back({leftNumber, leftBone, leftAnchor, along, leftOffset, diameter});
        mRows.push_back({rightNumber, MirrorBone(leftBone), MirrorBone(leftAnchor), along,
                         MirrorX(leftOffset), diameter});
        return *this;
    }
    // The last two rows (a Both pair) are the wrist markers.
    TableBuilder& AcrossWrist() {
        for (std::size_t i = mRows.size() >= 2 ? mRows.size() - 2 : 0; i < mRows.size(); ++i)
            mRows[i].acrossWrist = true;
        return *this;
    }
    std::vector<PlacementRow> Rows() { return std::move(mRows); }

private:
    std::vector<PlacementRow> mRows;
};

// The legs of the baseline templates, numbered from n: thigh, shin, foot (and toe) of the
// left leg, then the right.
void Legs(TableBuilder& table, int n, bool toes) {
    const int leg = toes ? 8 : 6;
    table.Both(n, n + leg, kLThigh, kLThigh, 0.45, {-0.07, 0.0, 0.02})
        .Both(n + 1, n + 1 + leg, kLThigh, kLThigh, 1.0, {-0.06, 0.0, 0.0})
        .Both(n + 2, n + 2 + leg, kLShin, kLShin, 0.5, {0.0, 0.0, 0.05})
        .Both(n + 3, n + 3 + leg, kLShin, kLShin, 1.0, {-0.04, 0.0, 0.0});
    if (toes) {
        table.Both(n + 4, n + 4 + leg, kLFoot, kLFoot, 0.0, {0.01, -0.045, 0.07})
            .Both(n + 5, n + 5 + leg, kLFoot, kLFoot, 0.0, {-0.07, -0.055, 0.08})
            .Both(n + 6, n + 6 + leg, kLFoot, kLFoot, 0.0, {0.0, -0.05, -0.07})
            .Both(n + 7, n + 7 + leg, kLToe, kLFoot, 0.0, {0.0, -0.055, 0.17});
    } else {
        table.Both(n + 4, n + 4 + leg, kLFoot, kLFoot, 0.0, {0.0, -0.05, 0.14})
            .Both(n + 5, n + 5 + leg, kLFoot, kLFoot, 0.0, {-0.05, -0.055, 0.08});
    }
}

// The arm end of the templates with fingers, numbered from n (the other side
// from n + arm): a wrist marker 0.04 s behind the wrist (towards the little
// finger), so that the fit's wrist lies 0.04 s from it along the knuckle pair,
// and the nearest of the arm end to the body axis; a forearm marker on top of
// the forearm, nearest to the hand after the arm end; on the hand two knuckle
// markers across the hand, level with the wrist marker (their plane is the
// back of the hand); the little finger nearer to the wrist-side knuckle than
// the other knuckle, and that knuckle nearer to the little finger than the
// index finger; the thumb and the index finger farther; the index finger
// farthest out.
void FingerArmEnd(TableBuilder& table, int n, int arm) {
    // In the hand's frame: u along the fingers, t towards the thumb.
    const auto at = [](double u, double up, double t) { return Eigen::Vector3d(-u, up, t); };
    table.Both(n, n + arm, kLFArm, kLHand, 0.0, at(0.0, 0.0, -0.04))
        .Both(n + 1, n + arm + 1, kLFArm, kLFArm, 0.5, {0.0, 0.04, 0.0})
        .Both(n + 2, n + arm + 2, kLHand, kLHand, 0.0, at(0.08, 0.0, 0.035))
        .Both(n + 3, n + arm + 3, kLHand, kLHand, 0.0, at(0.08, 0.0, -0.035))
        .Both(n + 4, n + arm + 4, kLThumb1, kLHand, 0.0, at(0.03, 0.0, 0.075), kFingerMarker)
        .Both(n + 5, n + arm + 5, kLIndex1, kLHand, 0.0, at(0.15, 0.01, 0.04), kFingerMarker)
        .Both(n + 6, n + arm + 6, kLPinky1, kLHand, 0.0, at(0.105, 0.01, -0.045), kFingerMarker);
}

// The baseline templates with shoulder markers: 37 and 41 (variant hip
// placement), 36 and 40 (either placement); 41 and 40 add a heel and a toe
// marker to each foot. Offsets in the anchor's frame for a 1.8 m subject; the
// rule each placement serves:
// - Head: the three highest markers; top nearest to centroid + up, forehead
//   nearest to centroid + facing.
// - Chest: lower than every arm marker and higher than the hip by 0.2 s. The
//   sternum (37 and 41 only) lies alone in front, so the front end gap of the
//   six lowest shoulder and chest markers (0.07 s) beats the back one (0); C7
//   is nearest to the head centroid, each back marker nearest to its side's
//   hand. The chest's centroid lies behind the midpoint of head and hip, which
//   gives the facing direction.
// - Shoulders (on the shoulder bone's end, so that they stay when the arm
//   swings): the top markers stand 0.04 s above C7, so that they are the two
//   highest of the eight; the front markers lie 0.06 s in front of the joint
//   at its height, so that the shoulder plane through the top markers turns
//   them into the joint.
// - Upper arms: the elbow marker sits 0.04 s above and 0.02 s behind the elbow
//   (the fit's elbow offset) and is nearest to the hand; the mid-arm marker
//   sits on top of the arm.
// - Hands: the back-of-hand marker is the farthest from the body axis; the two
//   wrist markers straddle the wrist 0.015 s and 0.025 s outward and 0.02 s
//   above it (the fit's wrist offset), 1 cm apart in distance from the axis.
// - Hip, variant placement: front and back pairs 0.1 s above the hip joints
//   (the fit lowers the pelvis centre by 0.1 s) and centred on them. Plain
//   placement: one marker on each side of the pelvis 0.1 s above the hip
//   joints (their midpoint is the pelvis), one in front and one behind.
// - Thighs: the lower marker 0.06 s outside the knee (the fit's knee offset).
// - Shins: the ankle marker 0.04 s outside the ankle (the fit's ankle offset),
//   behind the foot markers so that it is nearest to the back probe (and, with
//   a heel marker, second nearest to the heel point); the mid-shin marker on
//   the front of the shin.
// - Feet: a toe marker and an outer marker 5 cm outside it, nearer to the
//   hand. With toes: the toe tip (nearest to the toe point), a heel marker
//   behind the ankle, and on the foot an instep marker and an outer marker
//   8 cm apart across the foot and nearly level, so that the outer one is
//   nearer to the hand.
// - Fingers (49 and 48): FingerArmEnd.
std::vector<PlacementRow> BaselineWithShoulders(bool variantHip, bool sternum, bool toes,
                                                bool fingers = false) {
    TableBuilder table;
    if (variantHip) {
        table.Both(5, 6, kHip, kHip, 0.0, {-0.12, 0.10, 0.09}).Both(7, 8, kHip, kHip, 0.0, {-0.07, 0.10, -0.09});
    } else {
        table.Both(2, 3, kHip, kHip, 0.0, {-0.16, 0.10, 0.0})
            .One(1, kHip, kHip, 0.0, {0.0, 0.10, 0.11})
            .One(4, kHip, kHip, 0.0, {0.0, 0.12, -0.10});
    }
    int n = 9;
    if (sternum) table.One(n++, kChest, kNeck, 0.0, {0.0, -0.12, 0.13});
    table.One(n++, kChest, kNeck, 0.0, {0.0, 0.03, -0.10});
    table.Both(n, n + 1, kChest, kNeck, 0.0, {-0.10, -0.15, -0.12});
    n += 2;
    table.One(n, kHead, kHead, 0.0, {0.0, 0.19, 0.0})
        .One(n + 1, kHead, kHead, 0.0, {0.0, 0.12, 0.10})
        .One(n + 2, kHead, kHead, 0.0, {0.08, 0.11, 0.0});
    n += 3;
    const int arm = fingers ? 11 : 7;  // markers per arm
    table.Both(n, n + arm, kLShoulder, kLShoulder, 1.0, {0.0, 0.07, 0.0})
        .Both(n + 1, n + arm + 1, kLShoulder, kLShoulder, 1.0, {0.0, 0.0, 0.06})
        .Both(n + 2, n + arm + 2, kLUArm, kLUArm, 1.0, {0.0, 0.04, -0.02})
        .Both(n + 3, n + arm + 3, kLUArm, kLUArm, 0.5, {0.0, 0.05, 0.0});
    if (fingers) {
        FingerArmEnd(table, n + 4, arm);
    } else {
        table.Both(n + 4, n + arm + 4, kLHand, kLHand, 0.0, {-0.08, 0.025, 0.0})
            .Both(n + 5, n + arm + 5, kLHand, kLHand, 0.0, {-0.025, 0.02, 0.03})
            .AcrossWrist()
            .Both(n + 6, n + arm + 6, kLHand, kLHand, 0.0, {-0.015, 0.02, -0.03})
            .AcrossWrist();
    }
    n += 2 * arm;
    Legs(table, n, toes);
    return table.Rows();
}

// The legs of the alternate templates, numbered from n: inner knee, thigh
// top, outer knee, mid-shin, ankle, instep, outer foot, heel and toe of the
// left leg, then the right. The thigh top is the highest leg marker, the two
// knee markers straddle the knee 0.06 s to either side (the fits take the
// outer one moved 0.06 s in, or the middle of both), then as the baseline
// legs with toes.
void AlternateLegs(TableBuilder& table, int n) {
    table.Both(n, n + 9, kLThigh, kLThigh, 1.0, {0.06, 0.0, 0.0})
        .Both(n + 1, n + 10, kLThigh, kLThigh, 0.3, {-0.08, 0.0, 0.02})
        .Both(n + 2, n + 11, kLThigh, kLThigh, 1.0, {-0.06, 0.0, 0.0})
        .Both(n + 3, n + 12, kLShin, kLShin, 0.5, {0.0, 0.0, 0.05})
        .Both(n + 4, n + 13, kLShin, kLShin, 1.0, {-0.04, 0.0, 0.0})
        .Both(n + 5, n + 14, kLFoot, kLFoot, 0.0, {0.01, -0.045, 0.07})
        .Both(n + 6, n + 15, kLFoot, kLFoot, 0.0, {-0.07, -0.055, 0.08})
        .Both(n + 7, n + 16, kLFoot, kLFoot, 0.0, {0.0, -0.05, -0.07})
        .Both(n + 8, n + 17, kLToe, kLFoot, 0.0, {0.0, -0.055, 0.17});
}

// The alternate templates: WK -58, JW -55, JV -53 and -57, QJ 55 and 59. The
// rule each placement serves:
// - Hip, all level 0.1 s (WK) or 0.07 s (the others) above the pelvis, the
//   height the fits lower it by. WK: a front and a back marker on each side,
//   the back ones nearest to a fifth behind; their mean is the pelvis. JV and
//   JW: front, side and back marker on each side, the side pair centred on the
//   pelvis, the front and back pairs 0.03 s ahead of it (the JV fit moves the
//   pelvis 0.03 s along world -z). QJ: a centre marker in front and one
//   behind, centred on the pelvis, and a side pair on each side.
// - Lower back (WK): two pairs on the back above the hip, below the chest.
// - Chest: C7 highest and at the back, an upper and a lower sternum marker in
//   front (the upper one second highest), one back marker lower down (WK: two,
//   the left one higher), so that the chest direction and the front pair point
//   forward.
// - Head: WK front, back and both sides; the others a top marker and a front
//   and a back pair.
// - Shoulders: a front and a back marker at the shoulder joint (their middle
//   is the joint, their spacing across the body twice the half width), and
//   for the three-marker sets a top marker.
// - Upper arms: two markers at the elbow, the lower one first (WK: behind it
//   at its height, so that its x and y and the upper one's z are the elbow;
//   the others: below it, so that the middle of both is the elbow and the
//   upper one lies 0.04 s above it), and one on top of the mid upper arm.
// - Forearms and hands: a front and a back wrist marker straddling the wrist,
//   a forearm marker on top of the mid forearm, nearest to the arm end;
//   two hand markers farther out, front and back. Fingers: FingerArmEnd.
// - Legs: AlternateLegs.
std::vector<PlacementRow> Alternate(int code) {
    const bool wk = code == -58;
    const bool qj = code == 55 || code == 59;
    const bool jv = code == -53 || code == -57;
    const bool fingers = code == -57 || code == 59;
    const int shoulders = jv ? 2 : 3;
    TableBuilder table;
    int n = 16;
    if (wk) {
        table.Both(1, 2, kHip, kHip, 0.0, {-0.12, 0.10, 0.09})
            .Both(3, 4, kHip, kHip, 0.0, {-0.07, 0.10, -0.09})
            .One(5, kHip, kHip, 0.0, {0.0, 0.10, -0.12})
            .Both(6, 7, kAb, kAb, 0.0, {-0.06, 0.08, -0.11})
            .Both(8, 9, kAb, kAb, 0.0, {-0.06, 0.0, -0.11})
            .One(13, kChest, kNeck, 0.0, {0.0, -0.02, 0.11})
            .One(10, kChest, kNeck, 0.0, {0.0, 0.03, -0.10})
            .One(14, kChest, kNeck, 0.0, {0.0, -0.20, 0.13})
            .One(11, kChest, kNeck, 0.0, {-0.10, -0.15, -0.12})
            .One(12, kChest, kNeck, 0.0, {0.10, -0.18, -0.12})
            .One(15, kHead, kHead, 0.0, {0.0, 0.14, 0.10})
            .Both(16, 17, kHead, kHead, 0.0, {-0.08, 0.12, 0.0})
            .One(18, kHead, kHead, 0.0, {0.0, 0.14, -0.10});
        n = 19;
    } else {
        if (qj) {
            table.One(1, kHip, kHip, 0.0, {0.0, 0.07, 0.11})
                .Both(2, 3, kHip, kHip, 0.0, {-0.14, 0.07, 0.06})
                .One(4, kHip, kHip, 0.0, {0.0, 0.07, -0.11})
                .Both(5, 6, kHip, kHip, 0.0, {-0.12, 0.07, -0.07});
        } else {
            table.Both(2, 1, kHip, kHip, 0.0, {-0.12, 0.07, 0.12})
                .Both(4, 3, kHip, kHip, 0.0, {-0.16, 0.07, 0.0})
                .Both(6, 5, kHip, kHip, 0.0, {-0.07, 0.07, -0.06});
        }
        table.One(qj ? 7 : 9, kChest, kNeck, 0.0, {0.0, 0.03, -0.10})
            .One(qj ? 9 : 7, kChest, kNeck, 0.0, {0.0, 0.0, 0.10})
            .One(qj ? 10 : 8, kChest, kNeck, 0.0, {0.0, -0.20, 0.13})
            .One(qj ? 8 : 10, kChest, kNeck, 0.0, {0.0, -0.15, -0.12})
            .One(11, kHead, kHead, 0.0, {0.0, 0.19, 0.0})
            .Both(qj ? 12 : 13, qj ? 13 : 12, kHead, kHead, 0.0, {-0.06, 0.12, 0.08})
            .Both(qj ? 14 : 15, qj ? 15 : 14, kHead, kHead, 0.0, {-0.06, 0.12, -0.08});
    }
    const int arm = shoulders + 3 + (fingers ? 7 : 5);  // markers per arm
    // At the end of the shoulder bone (the shoulder joint), so that they stay
    // with the shoulder when the arm swings.
    table.Both(n, n + arm, kLShoulder, kLShoulder, 1.0, {0.0, 0.0, 0.06});
    if (shoulders == 3) table.Both(n + 1, n + arm + 1, kLShoulder, kLShoulder, 1.0, {0.0, 0.07, 0.0});
    // JW gives the back shoulder markers to the chest (the shoulders borrow them).
    table.Both(n + shoulders - 1, n + arm + shoulders - 1, code == -55 ? kChest : kLShoulder, kLShoulder, 1.0,
               {0.0, 0.0, -0.06});
    const int a = n + shoulders;
    const Eigen::Vector3d lowElbow = wk ? Eigen::Vector3d(0.0, 0.0, -0.04) : Eigen::Vector3d(0.0, -0.04, 0.0);
    table.Both(a, a + arm, kLUArm, kLUArm, 1.0, lowElbow)
        .Both(a + 1, a + arm + 1, kLUArm, kLUArm, 1.0, {0.0, 0.04, 0.0})
        .Both(a + 2, a + arm + 2, kLUArm, kLUArm, 0.5, {0.0, 0.05, 0.0});
    if (fingers) {
        FingerArmEnd(table, a + 3, arm);
    } else {
        table.Both(a + 3, a + arm + 3, kLFArm, kLHand, 0.0, {0.0, 0.0, 0.03})
            .Both(a + 4, a + arm + 4, kLFArm, kLHand, 0.0, {0.0, 0.0, -0.03})
            .Both(a + 5, a + arm + 5, kLFArm, kLFArm, 0.5, {0.0, 0.04, 0.0})
            .Both(a + 6, a + arm + 6, kLHand, kLHand, 0.0, {-0.08, 0.0, 0.03})
            .Both(a + 7, a + arm + 7, kLHand, kLHand, 0.0, {-0.08, 0.0, -0.03});
    }
    AlternateLegs(table, n + 2 * arm);
    return table.Rows();
}

// The baseline templates without shoulder markers: 34 (both codes) and 38,
// which adds a heel and a toe marker to each foot. As the shoulder-marker
// templates, except:
// - Hip: one marker on each side of the pelvis 0.2 s out, one 5 cm in front and
//   one 5 cm behind, so that the plane across both hip pairs (-34) still
//   parts the legs.
// - Chest: three back markers; C7 stands 0.01 s above the shoulder joints,
//   the height the fit takes for them.
// - Upper arms: a third marker near the shoulder, still nearer to the hand
//   than the chest markers.
std::vector<PlacementRow> BaselineWithoutShoulders(bool toes) {
    TableBuilder table;
    table.Both(2, 3, kHip, kHip, 0.0, {-0.2, 0.10, 0.0})
        .One(1, kHip, kHip, 0.0, {0.0, 0.10, 0.05})
        .One(4, kHip, kHip, 0.0, {0.0, 0.12, -0.05});
    int n = toes ? 5 : 9;
    table.One(n, kChest, kNeck, 0.0, {0.0, 0.01, -0.10})
        .Both(n + 1, n + 2, kChest, kNeck, 0.0, {-0.10, -0.15, -0.12});
    n += 3;
    table.One(n, kHead, kHead, 0.0, {0.0, 0.19, 0.0})
        .One(n + 1, kHead, kHead, 0.0, {0.0, 0.12, 0.10})
        .One(n + 2, kHead, kHead, 0.0, {0.08, 0.11, 0.0});
    n += 3;
    table.Both(n, n + 6, kLUArm, kLUArm, 1.0, {0.0, 0.04, -0.02})
        .Both(n + 1, n + 7, kLUArm, kLUArm, 0.5, {0.0, 0.05, 0.0})
        .Both(n + 2, n + 8, kLUArm, kLUArm, 0.12, {0.0, 0.06, 0.0})
        .Both(n + 3, n + 9, kLHand, kLHand, 0.0, {-0.08, 0.025, 0.0})
        .Both(n + 4, n + 10, kLHand, kLHand, 0.0, {-0.025, 0.02, 0.03})
        .AcrossWrist()
        .Both(n + 5, n + 11, kLHand, kLHand, 0.0, {-0.015, 0.02, -0.03})
        .AcrossWrist();
    n += 12;
    Legs(table, n, toes);
    return table.Rows();
}

// The hand template on the left hand (code 16), in the LHand frame: fingers
// along -X, thumb forward (+Z), back of the hand up. With u the distance along
// the fingers from the wrist and t towards the thumb:
// - three large markers on the back of the hand, level, so that the finger
//   markers (lower) tell the back-of-hand normal;
// - the index, middle and ring tips are the three markers farthest from the
//   back of the hand (2 cm ahead of the pinky tip and the thumb tip) and from
//   the knuckle line;
// - the lone marker on the back of the wrist is the farthest from the tips,
//   and the thumb base is the marker nearest to it; the thumb tip sticks out
//   farthest towards the thumb;
// - the index and pinky knuckles are the two finger markers nearest to the
//   back of the hand (2 cm nearer than any other);
// - each finger's middle marker lies 2 to 5 cm behind its tip, 2 cm apart
//   across the hand, and the pinky's middle marker lies nearest to its knuckle.
std::vector<PlacementRow> LeftHand16() {
    const auto at = [](double u, double n, double t) { return Eigen::Vector3d(-u, n, t); };
    return TableBuilder()
        .One(1, kLHand, kLHand, 0.0, at(0.03, 0.028, 0.022), kLargeMarker)
        .One(2, kLHand, kLHand, 0.0, at(0.03, 0.028, -0.025), kLargeMarker)
        .One(3, kLHand, kLHand, 0.0, at(0.085, 0.028, 0.0), kLargeMarker)
        .One(4, kLThumb3, kLHand, 0.0, at(0.06, 0.010, 0.085), kFingerMarker)
        .One(5, kLThumb3, kLHand, 0.0, at(0.015, 0.012, 0.045), kFingerMarker)
        .One(6, kLIndex3, kLHand, 0.0, at(0.16, 0.010, 0.025), kFingerMarker)
        .One(7, kLIndex3, kLHand, 0.0, at(0.12, 0.014, 0.028), kFingerMarker)
        .One(8, kLMiddle3, kLHand, 0.0, at(0.17, 0.010, 0.0), kFingerMarker)
        .One(9, kLMiddle3, kLHand, 0.0, at(0.125, 0.014, 0.002), kFingerMarker)
        .One(10, kLRing3, kLHand, 0.0, at(0.155, 0.010, -0.02), kFingerMarker)
        .One(11, kLRing3, kLHand, 0.0, at(0.12, 0.014, -0.02), kFingerMarker)
        .One(12, kLPinky3, kLHand, 0.0, at(0.125, 0.010, -0.045), kFingerMarker)
        .One(13, kLPinky3, kLHand, 0.0, at(0.10, 0.014, -0.042), kFingerMarker)
        .One(14, 0, kLHand, 0.0, at(-0.015, 0.015, 0.01), kFingerMarker)
        .One(15, 0, kLHand, 0.0, at(0.085, 0.02, 0.03), kFingerMarker)
        .One(16, 0, kLHand, 0.0, at(0.08, 0.02, -0.035), kFingerMarker)
        .Rows();
}

std::vector<PlacementRow> Mirrored(std::vector<PlacementRow> rows) {
    for (PlacementRow& row : rows) {
        row.bone = MirrorBone(row.bone);
        row.anchor = MirrorBone(row.anchor);
        row.offset = MirrorX(row.offset);
    }
    return rows;
}

constexpr int kCodes[] = {-37, 36, -36, -41, 40, -40, -49, -48, 34, -34, 38, -58, -55, -53, -57, 55, 59, 16, -16};

const std::map<int, std::vector<PlacementRow>>& Tables() {
    static const std::map<int, std::vector<PlacementRow>> tables = [] {
        std::map<int, std::vector<PlacementRow>> t;
        t[-37] = BaselineWithShoulders(true, true, false);
        t[36] = BaselineWithShoulders(false, false, false);
        t[-36] = BaselineWithShoulders(true, false, false);
        t[-41] = BaselineWithShoulders(true, true, true);
        t[40] = BaselineWithShoulders(false, false, true);
        t[-40] = BaselineWithShoulders(true, false, true);
        t[-49] = BaselineWithShoulders(true, true, true, true);
        t[-48] = BaselineWithShoulders(true, false, true, true);
        for (int code : {-58, -55, -53, -57, 55, 59}) t[code] = Alternate(code);
        t[34] = BaselineWithoutShoulders(false);
        t[-34] = BaselineWithoutShoulders(false);
        t[38] = BaselineWithoutShoulders(true);
        t[16] = LeftHand16();
        t[-16] = Mirrored(LeftHand16());
        return t;
    }();
    return tables;
}

bool IsHandCode(int code) { return code == 16 || code == -16; }

Eigen::Matrix3d RotationY(double degrees) {
    return Eigen::AngleAxisd(degrees * std::numbers::pi / 180.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
}

}  // namespace

std::array<Eigen::Matrix3d, kSubjectBoneCount + 1> SubjectPose::Identities() {
    std::array<Eigen::Matrix3d, kSubjectBoneCount + 1> joints;
    joints.fill(Eigen::Matrix3d::Identity());
    return joints;
}

SubjectPose& SubjectPose::Rotate(int bone, const Eigen::Vector3d& axis, double degrees) {
    if (bone >= 1 && bone <= kSubjectBoneCount) {
        joint[bone] = joint[bone] *
                      Eigen::AngleAxisd(degrees * std::numbers::pi / 180.0, axis.normalized()).toRotationMatrix();
    }
    return *this;
}

SubjectPose SubjectPose::ArmsHanging() {
    SubjectPose pose;
    // The left arm points along -X: turning it about +Z by +80 degrees brings it
    // down; the right arm the other way.
    pose.Rotate(kLUArm, Eigen::Vector3d::UnitZ(), 80.0);
    pose.Rotate(kRUArm, Eigen::Vector3d::UnitZ(), -80.0);
    return pose;
}

std::span<const PlacementRow> PlacementTable(int templateCode) {
    const auto& tables = Tables();
    const auto it = tables.find(templateCode);
    if (it == tables.end()) return {};
    return it->second;
}

std::span<const int> PlacementCodes() { return kCodes; }

Subject::Subject(int templateCode, const BodyDimensions& dimensions, const SubjectPose& pose)
    : mCode(templateCode), mDimensions(dimensions), mPose(pose) {
    // s depends on the measured height, which depends a little on the offsets
    // scaled by s: a fixed-point iteration settles it (each round shrinks the
    // error by about the head and foot offsets over 1.8 m, under a fifth).
    const int scaleCode = IsHandCode(templateCode) ? -37 : templateCode;
    const std::span<const PlacementRow> rows = PlacementTable(scaleCode);
    const SubjectPose calibration;
    double s = 1.0;
    for (int round = 0; round < 60 && !rows.empty(); ++round) {
        double high = -1e9, low = 1e9;
        const Bones bones = Solve(calibration, s);
        for (const PlacementRow& row : rows) {
            const Eigen::Vector3d p = bones.joint[row.anchor] +
                                      bones.frame[row.anchor] *
                                          (row.along * Segment(row.anchor, s) + s * row.offset);
            high = std::max(high, p.y());
            low = std::min(low, p.y());
        }
        mMeasuredHeight = high - low;
        const double next = mMeasuredHeight / kReferenceHeight;
        if (std::fabs(next - s) < 1e-12) break;
        s = next;
    }
    mScale = s;
    mBones = Solve(mPose, mScale);
}

Eigen::Vector3d Subject::Segment(int bone, double s) const {
    const BodyDimensions& d = mDimensions;
    switch (bone) {
        case kHip: return {0.0, 0.3 * d.spine_m, 0.0};
        case kAb: case kChest: return {0.0, 0.35 * d.spine_m, 0.0};
        case kNeck: return {0.0, d.neck_m, 0.0};
        case kHead: return {0.0, 0.2 * s, 0.0};
        case kLShoulder: return {-d.shoulderHalfWidth_m, 0.0, 0.0};
        case kLUArm: return {-d.upperArm_m, 0.0, 0.0};
        case kLFArm: return {-d.forearm_m, 0.0, 0.0};
        case kLHand: return {-0.18 * s, 0.0, 0.0};
        case kLThigh: return {0.0, -d.thigh_m, 0.0};
        case kLShin: return {0.0, -d.shin_m, 0.0};
        case kLFoot: return {0.0, -0.6 * d.ankleHeight_m, d.foot_m};
        case kLToe: return {0.0, 0.0, 0.05 * s};
        default: break;
    }
    const int left = bone - 4;  // right-side bones mirror their left twins
    if ((bone >= kRShoulder && bone <= kRHand) || (bone >= kRThigh && bone <= kRToe)) {
        return MirrorX(Segment(left, s));
    }
    return Eigen::Vector3d::Zero();
}

Subject::Bones Subject::Solve(const SubjectPose& pose, double s) const {
    Bones bones;
    bones.joint[0] = Eigen::Vector3d::Zero();
    bones.frame[0] = Eigen::Matrix3d::Identity();
    const BodyDimensions& d = mDimensions;
    for (int bone = 1; bone <= kSubjectBoneCount; ++bone) {
        const int parent = ParentOf(bone);
        Eigen::Vector3d offset;
        switch (bone) {
            case kHip: offset = {0.0, d.ankleHeight_m + d.shin_m + d.thigh_m, 0.0}; break;
            case kLShoulder: case kRShoulder: offset = Segment(kChest, s); break;
            // The skeleton places the hip joints 0.1 s to either side of the
            // pelvis; the subject's pelvis is built the same way.
            case kLThigh: offset = {-0.1 * s, 0.0, 0.0}; break;
            case kRThigh: offset = {0.1 * s, 0.0, 0.0}; break;
            default: offset = Segment(parent, s); break;
        }
        bones.frame[bone] = bones.frame[parent] * pose.joint[bone];
        bones.joint[bone] = bones.joint[parent] + bones.frame[parent] * offset;
    }
    return bones;
}

std::vector<Eigen::Vector3d> Subject::Place(const Bones& bones, double s) const {
    std::vector<Eigen::Vector3d> points;
    for (const PlacementRow& row : PlacementTable(mCode)) {
        Eigen::Vector3d offset = row.offset;
        if (row.acrossWrist) offset.z() *= mDimensions.handMarkerSpread;
        points.push_back(bones.joint[row.anchor] +
                         bones.frame[row.anchor] * (row.along * Segment(row.anchor, s) + s * offset));
    }
    return points;
}

Eigen::Vector3d Subject::ToWorld(const Eigen::Vector3d& local) const {
    return mPose.place + RotationY(mPose.heading_deg) * local;
}

Eigen::Vector3d Subject::Joint(int bone) const {
    if (bone < 1 || bone > kSubjectBoneCount) return Eigen::Vector3d::Zero();
    return ToWorld(mBones.joint[bone]);
}

Eigen::Matrix3d Subject::Frame(int bone) const {
    if (bone < 1 || bone > kSubjectBoneCount) return Eigen::Matrix3d::Identity();
    return RotationY(mPose.heading_deg) * mBones.frame[bone];
}

Eigen::Vector3d Subject::Facing() const { return RotationY(mPose.heading_deg) * Eigen::Vector3d::UnitZ(); }
Eigen::Vector3d Subject::Right() const { return RotationY(mPose.heading_deg) * Eigen::Vector3d::UnitX(); }

std::vector<SubjectMarker> Subject::Markers(const SubjectOptions& options) const {
    Random random(options.seed);
    std::vector<SubjectMarker> markers;
    const std::span<const PlacementRow> rows = PlacementTable(mCode);
    const std::vector<Eigen::Vector3d> points = Place(mBones, mScale);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SubjectMarker m;
        m.number = rows[i].number;
        m.bone = rows[i].bone;
        m.diameter_m = rows[i].diameter_m;
        m.position = ToWorld(points[i]);
        if (options.noise_m > 0.0) {
            for (int k = 0; k < 3; ++k) m.position[k] += random.Gaussian(options.noise_m);
        }
        markers.push_back(m);
    }
    for (int i = 0; i < options.strays; ++i) {
        SubjectMarker m;
        const double far = random.Uniform(4.3, 6.0) * (random.Uniform() < 0.5 ? -1.0 : 1.0);
        const double across = random.Uniform(-6.0, 6.0);
        const bool alongX = random.Uniform() < 0.5;
        m.position = Eigen::Vector3d(alongX ? far : across, random.Uniform(0.0, 2.5), alongX ? across : far);
        markers.push_back(m);
    }
    for (const Eigen::Vector3d& p : options.extraMarkers) {
        SubjectMarker m;
        m.position = p;
        markers.push_back(m);
    }
    if (options.shuffle) {
        for (std::size_t i = markers.size(); i > 1; --i) {
            const std::size_t j = static_cast<std::size_t>(random.Next() % i);
            std::swap(markers[i - 1], markers[j]);
        }
    }
    if (IsHandCode(mCode)) {
        // The hand template numbers its large markers by their input order.
        int next = 1;
        for (SubjectMarker& m : markers) {
            if (m.number >= 1 && m.number <= 3) m.number = next++;
        }
    }
    return markers;
}

}  // namespace SyntheticScene
