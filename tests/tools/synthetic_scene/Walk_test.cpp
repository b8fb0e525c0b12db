/*
 * Checks the walking model and the marker frames made from it. A set of walk parameters gives a
 * pose at a time, the pose places a subject's joints and markers, and the walking scene turns
 * these into numbered frames with noise, dropouts, hidden spans and stray markers. The tests
 * follow that path, from the gait amplitude and joint movement up to whole frames. Frames are
 * taken at 120 per second, so frame numbers and seconds convert by that factor throughout.
 */
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace SyntheticScene {
namespace {

constexpr int kLAnkle = 16;  // LFoot's joint
constexpr int kRAnkle = 20;
constexpr int kHip = 1;

TEST(Walk, StandsInTheCalibrationPoseThenWalksRoundItsCircleFacingAlongIt) {
    WalkParameters walk;
    walk.center = Eigen::Vector3d(1.0, 0.0, -0.5);
    walk.startStill_s = 0.5;
    // At 0.2 s the subject is still inside its opening stand of 0.5 s; by 2.0 s the ramp into the
    // walk has finished.
    EXPECT_EQ(GaitAmplitude(walk, 0.2), 0.0);
    EXPECT_EQ(GaitAmplitude(walk, 2.0), 1.0);

    // Still: exactly the calibration pose at the start of the circle.
    const Subject still(-37, {}, WalkPose(walk, 0.3));
    const Subject calibration(-37, {}, [&] {
        SubjectPose p;
        // The circle starts on the +x side of its centre. The rest of the pose keeps its defaults,
        // which are the calibration pose.
        p.place = walk.center + Eigen::Vector3d(walk.radius_m, 0.0, 0.0);
        return p;
    }());
    for (int bone = 1; bone <= kSubjectBoneCount; ++bone) {
        EXPECT_LT((still.Joint(bone) - calibration.Joint(bone)).norm(), 1e-9) << bone;
    }

    double travelled = 0.0;
    Eigen::Vector3d last = WalkPose(walk, 2.0).place;
    // Sampling starts at 2.0 s, when the gait is at full amplitude. The first sample adds no
    // distance because it equals the starting place, so 100 samples make 99 steps, the 0.99 s used
    // below.
    for (double t = 2.0; t < 3.0; t += 0.01) {
        const SubjectPose pose = WalkPose(walk, t);
        const Subject subject(-37, {}, pose);
        const Eigen::Vector3d radial = pose.place - walk.center;
        EXPECT_NEAR(radial.norm(), walk.radius_m, 1e-9);
        // Facing at right angles to the radius means looking along the tangent of the circle.
        EXPECT_NEAR(subject.Facing().dot(radial.normalized()), 0.0, 1e-9);
        travelled += (pose.place - last).norm();
        last = pose.place;
    }
    EXPECT_NEAR(travelled, walk.speed_mps * 0.99, 0.02);
}

TEST(Walk, LegsSwingInOppositionAndJointsMoveSmoothly) {
    WalkParameters walk;
    // A stop that begins at 3 s and lasts 1 s. The six simulated seconds contain both its start
    // and the walk after it.
    walk.stillSpans.push_back({3.0, 1.0});
    bool leftAhead = false, rightAhead = false;
    Subject previous(-37, {}, WalkPose(walk, 0.0));
    for (int frame = 1; frame < 6 * 120; ++frame) {
        const Subject subject(-37, {}, WalkPose(walk, frame / 120.0));
        const Eigen::Vector3d forward = subject.Facing();
        // The ankle's signed distance in front of the hip, measured along the facing direction, so
        // turning round the circle does not affect it.
        const double left = (subject.Joint(kLAnkle) - subject.Joint(kHip)).dot(forward);
        const double right = (subject.Joint(kRAnkle) - subject.Joint(kHip)).dot(forward);
        // Both conditions must hold in the same frame. Legs swinging together would never set
        // either flag.
        if (left > 0.1 && right < -0.05) leftAhead = true;
        if (right > 0.1 && left < -0.05) rightAhead = true;
        // No joint jumps between frames, also through the stop and restart.
        for (int bone = 1; bone <= kSubjectBoneCount; ++bone) {
            // 0.05 m in one frame is 6 m/s at 120 frames per second, so a joint that jumps is
            // caught while a normal swing passes.
            ASSERT_LT((subject.Joint(bone) - previous.Joint(bone)).norm(), 0.05)
                << "bone " << bone << " frame " << frame;
        }
        previous = subject;
    }
    EXPECT_TRUE(leftAhead);
    EXPECT_TRUE(rightAhead);
    EXPECT_EQ(GaitAmplitude(walk, 3.5), 0.0);
}

// Stops repeated for ever: the last 2 s of every 12 after the first stand,
// ramped in and out as a listed stop is.
TEST(Walk, RepeatedStopsComeAtTheEndOfEveryPeriod) {
    WalkParameters walk;
    walk.startStill_s = 1.0;
    walk.rampTime_s = 0.5;
    walk.stillEvery_s = 12.0;
    walk.stillFor_s = 2.0;
    // The first stand ends at 1 s, so the first period runs to 13 s and its stop from 11 to 13.
    // The ramps of 0.5 s lie outside the stop, which gives one half at 10.75 and at 13.25. At 599
    // s, 598 s after the first stand, 49 periods leave 10 s: the stop has just begun and the
    // amplitude is 0.
    const struct {
        double time_s, amplitude;
    } cases[] = {{0.5, 0.0},  {1.25, 0.5}, {5.0, 1.0},  {10.75, 0.5}, {11.0, 0.0}, {12.9, 0.0},
                 {13.25, 0.5}, {18.0, 1.0}, {23.5, 0.0}, {25.25, 0.5}, {597.0, 1.0}, {599.0, 0.0}};
    for (const auto& c : cases) EXPECT_NEAR(GaitAmplitude(walk, c.time_s), c.amplitude, 1e-9) << c.time_s;
}

TEST(WalkingScene, FramesCarryEveryVisibleMarkerOnceWithDropoutsHiddenSubjectsAndStrays) {
    std::vector<WalkingSubject> subjects = SideBySideWalkers(2);
    // The second subject is hidden from 1 s for 1 s, which is frames 120 to 239.
    subjects[1].hidden.push_back({1.0, 1.0});
    WalkingSceneOptions options;
    options.strays = 3;
    options.dropoutRate_hz = 0.5;
    options.maxDropoutFrames = 4;
    const WalkingScene scene(subjects, options);
    ASSERT_EQ(scene.Strays().size(), 3u);
    const int bodyMarkers = static_cast<int>(PlacementTable(-37).size());

    int dropped = 0, longest = 0;
    // One counter of consecutive missing frames per subject and marker. Each subject has 100
    // slots, so marker 5 of subject 1 uses slot 105 and marker numbers must stay below 100.
    std::vector<int> run(2 * 100, 0);
    const int frames = 4 * 120;
    for (int frame = 0; frame < frames; ++frame) {
        const std::vector<WalkMarker> markers = scene.Frame(frame);
        std::set<std::pair<int, int>> seen;
        int strays = 0;
        for (const WalkMarker& m : markers) {
            // Strays belong to no subject and carry a negative one; they are counted apart because
            // the checks on number and bone do not apply to them.
            if (m.subject < 0) {
                ++strays;
                continue;
            }
            EXPECT_TRUE(seen.insert({m.subject, m.number}).second);
            EXPECT_FALSE(scene.DropsOut(m.subject, m.number, frame));
            EXPECT_GT(m.bone, 0);
        }
        EXPECT_EQ(strays, 3);
        EXPECT_EQ(scene.IsHidden(1, frame), frame >= 120 && frame < 240);
        for (int s = 0; s < 2; ++s) {
            for (const PlacementRow& row : PlacementTable(-37)) {
                const int number = row.number;
                const bool present = seen.count({s, number}) > 0;
                // A hidden frame is not a dropout: it neither lengthens a marker's run nor resets
                // it.
                if (scene.IsHidden(s, frame)) {
                    EXPECT_FALSE(present);
                    continue;
                }
                EXPECT_EQ(present, !scene.DropsOut(s, number, frame));
                int& r = run[s * 100 + number];
                if (!present) {
                    ++dropped;
                    longest = std::max(longest, ++r);
                } else {
                    r = 0;
                }
            }
        }
    }
    // About rate x mean length / frame rate of the marker-frames drop out.
    const double share = static_cast<double>(dropped) / (2.0 * bodyMarkers * frames);
    EXPECT_GT(share, 0.2 * 0.5 * 2.5 / 120.0);
    EXPECT_LT(share, 3.0 * 0.5 * 2.5 / 120.0);
    EXPECT_LE(longest, 4 + 3) << "runs only join when a new dropout starts at once";

    // Strays keep away from every subject; frames are the same in any order.
    for (int frame : {0, 200, 90}) {
        for (const WalkMarker& m : scene.Frame(frame)) {
            if (m.subject >= 0) continue;
            for (const WalkMarker& other : scene.Frame(frame)) {
                if (other.subject >= 0) {
                    EXPECT_GT((m.position - other.position).norm(), 1.0);
                }
            }
        }
        const std::vector<WalkMarker> again = scene.Frame(frame);
        const std::vector<WalkMarker> first = scene.Frame(frame);
        ASSERT_EQ(again.size(), first.size());
        // The positions are compared exactly, noise included, so a frame must depend on its number
        // and not on the calls made before it.
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].position, first[i].position);
    }
}

TEST(WalkingScene, MarkersFollowTheirSubjectsBonesWithOneMillimetreNoise) {
    const WalkingScene scene(SideBySideWalkers(1), {});
    double sum = 0.0;
    int count = 0;
    for (int frame : {10, 150, 300}) {
        const Subject truth = scene.SubjectAt(0, frame);
        const std::vector<SubjectMarker> exact = truth.Markers();
        for (const WalkMarker& m : scene.Frame(frame)) {
            for (const SubjectMarker& e : exact) {
                // Markers are paired by number, since a position in one list need not match the
                // same position in the other.
                if (e.number != m.number) continue;
                const double d = (e.position - m.position).squaredNorm();
                EXPECT_LT(std::sqrt(d), 0.006);
                sum += d;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 0);
    // The squared distance adds up three axes, so dividing by 3 gives the noise per axis, 1 mm.
    // Without the division the result would be about 1.73 mm.
    EXPECT_NEAR(std::sqrt(sum / count / 3.0), 0.001, 0.0003);
}

}  // namespace
}  // namespace SyntheticScene
