#pragma once

// Walking skeleton subjects: a subject (Subject.h) whose joint angles follow a
// walking gait while it goes round a circle, several of them in one scene,
// with measurement noise, short marker dropouts, subjects hidden for a while
// and stray markers. Frames are plain 3D markers (no cameras): what the
// skeleton solver receives from reconstruction, with the truth beside them.
//
// Gait. With the gait amplitude a (0 standing in the calibration pose, 1
// walking) and the gait phase w t: each thigh swings about the subject's
// right axis by a x hipSwing sin(w t) (the legs in opposition), each knee
// bends by a x kneeFlex x max(0, sin(w t + 70 degrees)) (only forwards), the
// arms come down from the calibration pose by a x 80 degrees and swing
// against their side's leg by a x armSwing, the elbows bend by a x elbowFlex.
// The amplitude falls to 0 over rampTime_s before each still span, stays 0
// through it and comes back after it; the subject starts still for
// startStill_s. The subject advances by speed x a along its circle, facing
// along it.
//
// Visibility. A marker drops out for 1 .. maxDropoutFrames frames, starting
// at each frame with the probability dropoutRate_hz / rate_hz; every marker of
// a subject is hidden during its hidden spans. Strays stand still at random
// places away from every circle (z beyond every circle by 1.5 m or more),
// each visible in every frame.
//
// Deterministic: everything random comes from the options' seed, and a frame
// can be made in any order.

#include "tools/synthetic_scene/Subject.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Core>

#include <cstdint>
#include <vector>

namespace SyntheticScene {

// A span of time in seconds.
struct TimeSpan {
    double start_s = 0.0;
    double duration_s = 0.0;
};

struct WalkParameters {
    Eigen::Vector3d center = Eigen::Vector3d::Zero();  // centre of the circle on the floor
    double radius_m = 1.2;
    double startAngle_deg = 0.0;   // where on the circle the subject starts (0 = +X of the centre)
    double speed_mps = 1.0;
    double stride_hz = 0.9;        // gait cycles per second
    double hipSwing_deg = 20.0;
    double kneeFlex_deg = 40.0;
    double armSwing_deg = 15.0;
    double elbowFlex_deg = 15.0;
    double startStill_s = 0.5;     // standing in the calibration pose first
    double rampTime_s = 0.3;
    std::vector<TimeSpan> stillSpans;  // further stops in the calibration pose
    // Stops in the calibration pose for ever: the last stillFor_s of every
    // stillEvery_s after the first stand (none while either is 0).
    double stillEvery_s = 0.0;
    double stillFor_s = 0.0;
};

// The subject's pose at time_s.
SubjectPose WalkPose(const WalkParameters& walk, double time_s);
// The gait amplitude at time_s (0 still, 1 walking).
double GaitAmplitude(const WalkParameters& walk, double time_s);

struct WalkingSubject {
    int templateCode = -37;
    BodyDimensions dimensions;
    WalkParameters walk;
    std::vector<TimeSpan> hidden;  // spans in which none of its markers is seen
};

struct WalkingSceneOptions {
    double rate_hz = 120.0;
    double noise_m = 0.001;        // Gaussian, per coordinate
    double dropoutRate_hz = 0.3;   // dropout starts per marker and second
    int maxDropoutFrames = 5;
    int strays = 0;
    bool shuffle = true;
    std::uint64_t seed = 1;
};

// One marker of a frame.
struct WalkMarker {
    int subject = -1;   // index of its subject; -1 for a stray
    int number = 0;     // template marker number; 0 for a stray
    int bone = 0;       // bone type it belongs to; 0 for a stray
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    double diameter_m = 0.014;
};

class WalkingScene {
public:
    WalkingScene(std::vector<WalkingSubject> subjects, const WalkingSceneOptions& options = {});

    int SubjectCount() const { return static_cast<int>(mSubjects.size()); }
    const WalkingSubject& SubjectSettings(int subject) const { return mSubjects[subject]; }
    const WalkingSceneOptions& Options() const { return mOptions; }
    double Time(int frame) const { return frame / mOptions.rate_hz; }

    // The visible markers of a frame: the subjects' (noisy) and the strays,
    // shuffled when the options say so.
    std::vector<WalkMarker> Frame(int frame) const;
    // The subject as posed at the frame (no noise): its joints are the truth.
    Subject SubjectAt(int subject, int frame) const;
    // True when the subject is inside one of its hidden spans at the frame.
    bool IsHidden(int subject, int frame) const;
    // True when the marker (template number) of the subject drops out at the
    // frame (hidden spans not included).
    bool DropsOut(int subject, int number, int frame) const;
    // The strays' places.
    const std::vector<Eigen::Vector3d>& Strays() const { return mStrays; }

private:
    std::uint64_t Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c) const;

    std::vector<WalkingSubject> mSubjects;
    WalkingSceneOptions mOptions;
    std::vector<Eigen::Vector3d> mStrays;
};

// Adds a subject walking as its parameters say to a camera scene, its markers
// numbered in the template's order (without noise, dropouts or hidden spans,
// which the cameras' pixel noise stands in for); returns the number of the
// first.
int AddWalkingSubject(Scene& scene, const WalkingSubject& subject);

// Subjects side by side on circles 3.2 m apart along x, each with its own
// limb lengths and start angle.
std::vector<WalkingSubject> SideBySideWalkers(int count, int templateCode = -37);

}  // namespace SyntheticScene
