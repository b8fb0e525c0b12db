/*
 * Computes a skeleton's walking pose for a moment in time, and from such poses the marker list of
 * a numbered frame. WalkPose uses the gait amplitude at that moment and its integral since time 0,
 * so nothing is carried between calls. WalkingScene::Frame poses the subjects that are not hidden,
 * leaves out dropped markers, appends the strays and may shuffle the list. Its random choices come
 * from Hash over the seed, a stream tag and the frame. AddWalkingSubject feeds the same poses to a
 * camera scene.
 */
#include "tools/synthetic_scene/Walk.h"

#include "tools/synthetic_scene/SubjectBones.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace SyntheticScene {
namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
// The arms of the calibration pose come down this far when walking.
constexpr double kArmsDown_deg = 80.0;
// Step of the integration of the gait amplitude over time.
constexpr double kIntegrationStep_s = 0.002;

Eigen::Matrix3d Turn(const Eigen::Vector3d& axis, double degrees) {
    return Eigen::AngleAxisd(degrees * kDegrees, axis).toRotationMatrix();
}

// 1 outside the window round a still span, 0 inside it, linear ramps between.
double SpanAmplitude(const TimeSpan& span, double ramp, double t) {
    // Both ends count as still. With a span from 2 s to 3 s and a ramp of 0.3 s, t = 1.85 gives
    // 0.15 / 0.3 = 0.5.
    const double end = span.start_s + span.duration_s;
    if (t >= span.start_s && t <= end) return 0.0;
    if (ramp <= 0.0) return 1.0;
    if (t < span.start_s) return std::clamp((span.start_s - t) / ramp, 0.0, 1.0);
    return std::clamp((t - end) / ramp, 0.0, 1.0);
}

// The time the subject has spent walking by time_s: the integral of the gait
// amplitude.
double WalkedTime(const WalkParameters& walk, double time_s) {
    if (time_s <= 0.0) return 0.0;
    // Rounding up keeps h at or below the set step and ends the last step at time_s: 0.005 s gives
    // 3 steps of about 0.00167 s. The work grows with time_s, some 30000 evaluations at 60 s.
    const int steps = static_cast<int>(std::ceil(time_s / kIntegrationStep_s));
    const double h = time_s / steps;
    double sum = 0.5 * (GaitAmplitude(walk, 0.0) + GaitAmplitude(walk, time_s));
    for (int i = 1; i < steps; ++i) sum += GaitAmplitude(walk, i * h);
    return sum * h;
}

std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Takes the smallest of the limits on the amplitude, so where stops or ramps overlap the stillest
// one wins.
double GaitAmplitude(const WalkParameters& walk, double time_s) {
    double a = 1.0;
    if (time_s < walk.startStill_s) return 0.0;
    if (walk.rampTime_s > 0.0) a = std::min(a, (time_s - walk.startStill_s) / walk.rampTime_s);
    for (const TimeSpan& span : walk.stillSpans) a = std::min(a, SpanAmplitude(span, walk.rampTime_s, time_s));
    if (walk.stillEvery_s > 0.0 && walk.stillFor_s > 0.0) {
        // Within the period: this period's stop at its end, the last one's
        // ramp at its start.
        const double t = std::fmod(time_s - walk.startStill_s, walk.stillEvery_s);
        // With stillEvery_s = 10 and stillFor_s = 2 the stop runs from 8 to 10 in the period. If
        // stillFor_s reaches stillEvery_s, start is 0 or less and the subject never walks.
        const double start = walk.stillEvery_s - walk.stillFor_s;
        a = std::min(a, SpanAmplitude({start, walk.stillFor_s}, walk.rampTime_s, t));
        // In this period's time the previous stop of that example lies at -2 to 0, so t = 0.1 with
        // a 0.3 s ramp gives 0.33. The first period has no stop before it.
        if (time_s - walk.startStill_s >= walk.stillEvery_s)
            a = std::min(a, SpanAmplitude({start - walk.stillEvery_s, walk.stillFor_s}, walk.rampTime_s, t));
    }
    return std::clamp(a, 0.0, 1.0);
}

SubjectPose WalkPose(const WalkParameters& walk, double time_s) {
    const double a = GaitAmplitude(walk, time_s);
    const double walked = WalkedTime(walk, time_s);
    // Arc length over radius, so radius_m must not be 0: 1.2 s walked at 1 m/s on a 1.2 m circle
    // adds 1 radian.
    const double theta = walk.startAngle_deg * kDegrees + walk.speed_mps * walked / walk.radius_m;
    // The phase runs on walked time, not clock time, so the stride halts with the advance and
    // resumes where it left off.
    const double phase = 2.0 * std::numbers::pi * walk.stride_hz * walked;
    const double swing = std::sin(phase);

    SubjectPose pose;
    pose.place = walk.center + walk.radius_m * Eigen::Vector3d(std::cos(theta), 0.0, std::sin(theta));
    // Facing along the circle: the heading's facing (sin h, 0, cos h) is the
    // tangent (-sin theta, 0, cos theta).
    pose.heading_deg = -theta / kDegrees;

    const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = Eigen::Vector3d::UnitY();
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    // A negative turn about +X takes a leg (down, -Y) forwards (+Z).
    pose.joint[kLThigh] = Turn(x, -a * walk.hipSwing_deg * swing);
    pose.joint[kRThigh] = Turn(x, a * walk.hipSwing_deg * swing);
    pose.joint[kLShin] = Turn(x, a * walk.kneeFlex_deg * std::max(0.0, std::sin(phase + 1.2)));
    pose.joint[kRShin] = Turn(x, a * walk.kneeFlex_deg * std::max(0.0, std::sin(phase + std::numbers::pi + 1.2)));
    // Arms down from the sideways calibration pose, then swung against the leg
    // of their side; elbows bend forwards about the upper arm's Y axis.
    pose.joint[kLUArm] = Turn(x, a * walk.armSwing_deg * swing) * Turn(z, a * kArmsDown_deg);
    // The rightmost turn acts first: the arm is lowered about Z, then swung about X. Swapping the
    // factors would give another pose.
    pose.joint[kRUArm] = Turn(x, -a * walk.armSwing_deg * swing) * Turn(z, -a * kArmsDown_deg);
    pose.joint[kLFArm] = Turn(y, a * walk.elbowFlex_deg);
    pose.joint[kRFArm] = Turn(y, -a * walk.elbowFlex_deg);
    return pose;
}

WalkingScene::WalkingScene(std::vector<WalkingSubject> subjects, const WalkingSceneOptions& options)
    : mSubjects(std::move(subjects)), mOptions(options) {
    double minX = 0.0, maxX = 0.0, maxZ = 0.0;
    for (std::size_t i = 0; i < mSubjects.size(); ++i) {
        const WalkParameters& w = mSubjects[i].walk;
        const double reach = w.radius_m + 1.0;  // arms out in the calibration pose
        if (i == 0 || w.center.x() - reach < minX) minX = w.center.x() - reach;
        if (i == 0 || w.center.x() + reach > maxX) maxX = w.center.x() + reach;
        if (i == 0 || w.center.z() + reach > maxZ) maxZ = w.center.z() + reach;
    }
    Random random(mOptions.seed * 7919 + 17);
    // Strays get their places once, here. A single circle of radius 1.2 m at the origin gives maxZ
    // = 2.2, so they stand at z from 3.7 to 5.2.
    for (int i = 0; i < mOptions.strays; ++i) {
        mStrays.emplace_back(random.Uniform(minX, maxX), random.Uniform(0.1, 2.2),
                             maxZ + 1.5 + random.Uniform(0.0, 1.5));
    }
}

// The argument a names the stream: 1 for dropouts, 2 for marker noise, 3 for strays and shuffling.
// A new random choice needs its own tag, or it could repeat another's numbers.
std::uint64_t WalkingScene::Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    return SplitMix(SplitMix(SplitMix(mOptions.seed ^ 0x5bd1e995ull) ^ a) ^ (b * 0x100000001b3ull)) ^
           SplitMix(c + 0x632be59bd9b4e019ull);
}

bool WalkingScene::IsHidden(int subject, int frame) const {
    const double t = Time(frame);
    for (const TimeSpan& span : mSubjects[subject].hidden) {
        if (t >= span.start_s && t < span.start_s + span.duration_s) return true;
    }
    return false;
}

// Keeps no record of running dropouts: it replays each start that could still cover this frame.
// With maxDropoutFrames = 5, frame 10 checks starts 6 to 10.
bool WalkingScene::DropsOut(int subject, int number, int frame) const {
    if (mOptions.dropoutRate_hz <= 0.0 || mOptions.maxDropoutFrames < 1) return false;
    const double chance = mOptions.dropoutRate_hz / mOptions.rate_hz;
    // Template numbers must stay below 1000 to keep the subjects' keys apart: marker 7 of subject
    // 2 is 2007.
    const std::uint64_t marker = static_cast<std::uint64_t>(subject) * 1000 + static_cast<std::uint64_t>(number);
    for (int start = std::max(0, frame - mOptions.maxDropoutFrames + 1); start <= frame; ++start) {
        const std::uint64_t h = Hash(1, marker, static_cast<std::uint64_t>(start));
        // The low 24 bits become a fraction in [0, 1), while the length below takes the high 32
        // bits, so the two share no bits. The default options give a chance of 0.3 / 120 = 0.0025.
        if (static_cast<double>(h & 0xFFFFFF) / 16777216.0 >= chance) continue;
        const int length = 1 + static_cast<int>((h >> 32) % static_cast<std::uint64_t>(mOptions.maxDropoutFrames));
        if (start + length > frame) return true;
    }
    return false;
}

Subject WalkingScene::SubjectAt(int subject, int frame) const {
    const WalkingSubject& s = mSubjects[subject];
    return Subject(s.templateCode, s.dimensions, WalkPose(s.walk, Time(frame)));
}

std::vector<WalkMarker> WalkingScene::Frame(int frame) const {
    std::vector<WalkMarker> markers;
    for (int s = 0; s < SubjectCount(); ++s) {
        if (IsHidden(s, frame)) continue;
        SubjectOptions options;
        options.noise_m = mOptions.noise_m;
        options.seed = Hash(2, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(frame));
        for (const SubjectMarker& m : SubjectAt(s, frame).Markers(options)) {
            // Dropped only after the subject's markers are made, so a dropout leaves the noise of
            // the others unchanged.
            if (DropsOut(s, m.number, frame)) continue;
            markers.push_back({s, m.number, m.bone, m.position, m.diameter_m});
        }
    }
    Random random(Hash(3, 0, static_cast<std::uint64_t>(frame)));
    for (const Eigen::Vector3d& p : mStrays) {
        WalkMarker m;
        m.position = p;
        if (mOptions.noise_m > 0.0) {
            for (int k = 0; k < 3; ++k) m.position[k] += random.Gaussian(mOptions.noise_m);
        }
        markers.push_back(m);
    }
    if (mOptions.shuffle) {
        // Fisher-Yates shuffle: slot i - 1 swaps with one of the slots 0 to i - 1, itself
        // included.
        for (std::size_t i = markers.size(); i > 1; --i) {
            std::swap(markers[i - 1], markers[static_cast<std::size_t>(random.Next() % i)]);
        }
    }
    return markers;
}

int AddWalkingSubject(Scene& scene, const WalkingSubject& subject) {
    const std::vector<SubjectMarker> still = Subject(subject.templateCode, subject.dimensions).Markers();
    MarkerGroup group;
    group.count = int(still.size());
    group.diameter_m = still.empty() ? 0.014 : still.front().diameter_m;
    // The lambda holds its own copy of subject, because the scene calls it after this function has
    // returned.
    group.positions = [subject](double time_s) {
        std::vector<Eigen::Vector3d> places;
        for (const SubjectMarker& m : Subject(subject.templateCode, subject.dimensions, WalkPose(subject.walk, time_s)).Markers())
            places.push_back(m.position);
        return places;
    };
    return scene.AddMarkerGroup(std::move(group));
}

std::vector<WalkingSubject> SideBySideWalkers(int count, int templateCode) {
    std::vector<WalkingSubject> subjects;
    for (int k = 0; k < count; ++k) {
        WalkingSubject s;
        s.templateCode = templateCode;
        const double size = 0.94 + 0.04 * (k % 4);
        BodyDimensions& d = s.dimensions;
        d.shin_m *= size;
        d.thigh_m *= size;
        d.spine_m *= size;
        d.upperArm_m *= size;
        d.forearm_m *= size;
        d.shoulderHalfWidth_m *= size;
        // Centres the row on x = 0: three subjects get -3.2, 0 and 3.2.
        s.walk.center = Eigen::Vector3d((k - 0.5 * (count - 1)) * 3.2, 0.0, 0.0);
        s.walk.startAngle_deg = 90.0 * k;
        s.walk.speed_mps = 0.9 + 0.1 * (k % 3);
        // Keeps the advance at 1.2 m per gait cycle whatever the speed: 0.9 m/s gives 0.75 Hz.
        s.walk.stride_hz = s.walk.speed_mps / 1.2;
        subjects.push_back(s);
    }
    return subjects;
}

}  // namespace SyntheticScene
