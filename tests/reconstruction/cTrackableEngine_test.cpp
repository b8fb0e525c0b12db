/*
 * Exercises the engine that finds rigid bodies among the markers of a frame. A test builds bodies
 * with MakeBody, hands them to the engine, adds frame markers, calls SolveFrame or
 * SolveLabeledFrame and then reads each body's CurrentState. MovingScene generates a moving body
 * with noise and stray markers, so reported poses can be held against the true path.
 * EvaluationCount shows which search ran or whether one ran at all, and a replaceable clock lets a
 * test exhaust the time budget. Fixed random seeds keep the searches repeatable.
 */
#include "reconstruction/cTrackableEngine.h"

#include "camera/cCameraManagerServices.h"
#include "core/Math3d.h"
#include "tools/synthetic_scene/SyntheticScene.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using SyntheticScene::Random;
using SyntheticScene::RigidBodyTrack;

TrackableFrameMarker Marker(const Eigen::Vector3d& p, std::int32_t id) {
    TrackableFrameMarker m;
    m.x = float(p.x());
    m.y = float(p.y());
    m.z = float(p.z());
    m.size = 0.014f;
    m.label = MoCapCore::UID(0x1234, id);  // a live, non-legacy identifier
    return m;
}

// Passing false leaves the template uncentred, so its origin stays the pivot and a solved position
// can be compared directly with the path or offset that placed the markers. The caller owns the
// returned body until AddTrackable accepts it.
cTrackable* MakeBody(const std::vector<Eigen::Vector3d>& templ, int assetID) {
    std::vector<TrackableFrameMarker> markers;
    for (const auto& p : templ) markers.push_back(Marker(p, 0));
    auto* body = new cTrackable(int(markers.size()), markers.data(), false);
    body->SetID(assetID);
    // A generous search budget: a loaded test machine must not cut a search short.
    TrackableSettings settings = body->Settings();
    settings.calculationTime = 1000.0;
    body->SetSettings(settings);
    return body;
}

class CountingObserver : public IRigidBodySolverObserver,
                         public MoCapCore::Observer<cTrackableEngine, IRigidBodySolverObserver> {
public:
    void OnRigidBodiesChanged(cTrackableEngine*) override { ++calls; }
    int calls = 0;
};

// A clock that jumps far ahead on every reading: every deadline has passed.
class RunawayClock : public CameraLibrary::cCameraManagerServices {
public:
    // The first reading is 1.0e6 and the next 2.0e6, so a deadline set a shorter span ahead of one
    // reading has passed by the next.
    double TimeStamp() override { return now += 1.0e6; }
    double now = 0.0;
};

// Markers 0 and 2 are equally far from marker 3, about 0.088, but 0.1 and about 0.117 from marker
// 1, so an assignment that swaps them still fails to fit.
const std::vector<Eigen::Vector3d> kTemplate = {
    {0, 0, 0}, {0.1, 0, 0}, {0, 0.06, 0}, {0.02, 0.03, 0.08}};

TEST(cTrackableEngine, ListOperations) {
    cTrackableEngine engine;
    CountingObserver observer;
    engine.AddObserver(&observer);
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(engine.AddTrackable(MakeBody(kTemplate, i), false));
    cTrackable* extra = MakeBody(kTemplate, 99);
    EXPECT_FALSE(engine.AddTrackable(extra, false));
    // A refused body stays with the caller, which has to free it.
    delete extra;
    EXPECT_EQ(engine.TrackableCount(), 32);
    EXPECT_EQ(observer.calls, 32);

    engine.RemoveTrackable(40);
    EXPECT_EQ(observer.calls, 32);
    engine.RemoveTrackable(5);
    EXPECT_EQ(engine.TrackableCount(), 31);
    // Removal goes by list position, not by ID. The bodies behind position 5 move up one place, so
    // ID 6 now sits there.
    EXPECT_EQ(engine.Trackable(5)->ID(), 6);
    EXPECT_EQ(observer.calls, 33);

    cTrackable* replacement = MakeBody(kTemplate, 10);
    ASSERT_TRUE(engine.AddTrackable(replacement, true));
    EXPECT_EQ(engine.TrackableCount(), 31);
    // ID 10 had moved from position 10 to 9 after the removal. The replacement takes over that
    // place, and observers get one call for the exchange rather than two.
    EXPECT_EQ(engine.IndexOf(replacement), 9);
    EXPECT_EQ(engine.FindTrackable(10), replacement);
    EXPECT_EQ(observer.calls, 34);
    EXPECT_EQ(engine.Trackable(-1), nullptr);
    EXPECT_EQ(engine.Trackable(31), nullptr);
    EXPECT_EQ(engine.FindTrackable(5), nullptr);
}

TEST(cTrackableEngine, FrameMarkerLimitAndEmptyFrame) {
    cTrackableEngine engine;
    for (int i = 0; i < 513; ++i) engine.AddFrameMarker(Marker({i * 1.0, 0, 0}, i));
    EXPECT_EQ(engine.FrameMarkerCount(), 512);
    engine.ClearFrameMarkers();

    engine.AddTrackable(MakeBody(kTemplate, 1), false);
    cTrackable* disabled = MakeBody(kTemplate, 2);
    TrackableSettings st = disabled->Settings();
    st.enabled = false;
    st.positionHistory = true;
    disabled->SetSettings(st);
    engine.AddTrackable(disabled, false);
    engine.SolveFrame();
    const cTrackable* enabled = engine.Trackable(0);
    EXPECT_FALSE(enabled->CurrentState().tracked);
    // A single frame without a solution leaves the counter at 2, not at 1.
    EXPECT_EQ(enabled->CurrentState().framesSinceSolved, 2);
    EXPECT_FALSE(disabled->CurrentState().tracked);
    // The disabled body still gets its history entry for the frame, marked invalid, so its history
    // keeps step with the frames.
    ASSERT_EQ(disabled->HistoryCount(), 1);
    EXPECT_FALSE(disabled->HistoryEntry(0)->valid);
    EXPECT_GT(engine.solveTime, 0.0f);
}

// The shared fixture of the moving-body cases: a template on a noisy path,
// among distractors.
struct MovingScene {
    // One generator feeds the template, the noise and the distractors in turn. An extra draw
    // anywhere shifts everything drawn after it, and with it the results of the tests that use
    // this scene.
    Random random{7};
    RigidBodyTrack track;
    MovingScene() {
        track.templateMarkers = SyntheticScene::MakeRigidTemplate(random, 5, 0.08, 0.03);
        track.path.centre = {0.2, 1.2, -0.3};
        track.path.amplitude = {0.3, 0.2, 0.25};
        track.path.frequency_hz = 0.4;
        track.path.phase = {0, 1, 2};
        track.angleAmplitude_deg = {170, 50, 60};
        track.angleFrequency_hz = 0.3;
        track.anglePhase = {0.5, 1.5, 2.5};
    }
    // Markers of frame f: the body's (noisy) then distractors, shuffled by seed.
    void Fill(cTrackableEngine& engine, int frame, double noise_m, int distractors) {
        engine.ClearFrameMarkers();
        const double t = frame / 100.0;
        std::vector<TrackableFrameMarker> markers;
        const auto positions = track.MarkersAt(t);
        for (std::size_t k = 0; k < positions.size(); ++k) {
            Eigen::Vector3d p = positions[k];
            for (int i = 0; i < 3; ++i) p[i] += random.Gaussian(noise_m);
            // The body's markers keep labels 1 to 5 from frame to frame, which lets the engine
            // find them again by label.
            markers.push_back(Marker(p, int(k) + 1));
        }
        const auto others = SyntheticScene::ScatterPoints(random, distractors, track.path.centre,
                                                          {0.6, 0.5, 0.6});
        // Distractor labels change with the frame: number 7 is 1307 in frame 3 and 1407 in frame
        // 4. They stay unique across frames as long as there are at most 100 distractors.
        for (std::size_t i = 0; i < others.size(); ++i) markers.push_back(Marker(others[i], 1000 + int(i) + frame * 100));
        // Turns the list by the frame number, so a marker's index says nothing about which
        // template marker it is. With 45 markers, frame 47 turns it by 2.
        std::rotate(markers.begin(), markers.begin() + frame % markers.size(), markers.end());
        for (const auto& m : markers) engine.AddFrameMarker(m);
    }
};

// Rotation error in degrees between the reported (world-to-body) angles and the truth.
double AngleError(const cTrackableFrameState& s, const Eigen::Matrix3d& bodyToWorld) {
    Core::cMatrix r;
    r.SetEulerYZX(s.yaw, s.pitch, s.roll);
    Eigen::Matrix3d reported;
    // Copied element by element because Data() is taken row by row (i = 5 is row 1, column 2),
    // while Eigen stores matrices by column unless told otherwise.
    for (int i = 0; i < 9; ++i) reported(i / 3, i % 3) = r.Data()[i];
    // World-to-body times body-to-world is the identity for a perfect result, so the angle left
    // over is the whole error in one number, free of jumps at 180 degrees.
    const Eigen::AngleAxisd error(reported * bodyToWorld);
    return std::abs(error.angle()) * 180.0 / M_PI;
}

TEST(cTrackableEngine, TracksNoisyTrajectoryAmongDistractors) {
    MovingScene scene;
    ASSERT_EQ(scene.track.templateMarkers.size(), 5u);
    cTrackableEngine engine;
    engine.SetRandomSeed(3);
    engine.AddTrackable(MakeBody(scene.track.templateMarkers, 1), false);
    cTrackable& body = *engine.Trackable(0);
    double sumPos = 0, sumAng = 0, worstPos = 0, worstAng = 0;
    int tracked = 0;
    for (int f = 0; f < 300; ++f) {
        scene.Fill(engine, f, 0.0005, 40);
        engine.SolveFrame();
        const cTrackableFrameState& s = body.CurrentState();
        // A five-marker body has an acquisition delay of 5, so frames 0 to 4 are solved but not
        // scored. From frame 5 on, a single lost frame ends the test.
        if (f < 5) continue;  // acquisition
        ASSERT_TRUE(s.tracked) << "frame " << f;
        ++tracked;
        const double t = f / 100.0;
        const double pos = (Eigen::Vector3d(s.x, s.y, s.z) - scene.track.path.PositionAt(t)).norm();
        const double ang = AngleError(s, scene.track.RotationAt(t));
        sumPos += pos * pos;
        sumAng += ang * ang;
        worstPos = std::max(worstPos, pos);
        worstAng = std::max(worstAng, ang);
    }
    const double rmsPos = std::sqrt(sumPos / tracked), rmsAng = std::sqrt(sumAng / tracked);
    std::printf("position RMS %.3f mm worst %.3f mm; angle RMS %.3f deg worst %.3f deg\n",
                rmsPos * 1000, worstPos * 1000, rmsAng, worstAng);
    EXPECT_LT(rmsPos, 0.001);
    EXPECT_LT(worstPos, 0.003);
    EXPECT_LT(rmsAng, 1.0);
    EXPECT_LT(worstAng, 3.0);
}

TEST(cTrackableEngine, IdenticalBodiesShareMarkersOnlyWhenAllowed) {
    for (bool share : {false, true}) {
        MovingScene scene;
        cTrackableEngine engine;
        engine.SetRandomSeed(11);
        for (int id : {1, 2}) {
            cTrackable* body = MakeBody(scene.track.templateMarkers, id);
            TrackableSettings st = body->Settings();
            st.shareMarkers = share;
            body->SetSettings(st);
            engine.AddTrackable(body, false);
        }
        int bothTracked = 0;
        for (int f = 0; f < 50; ++f) {
            scene.Fill(engine, f, 0.0003, 10);
            engine.SolveFrame();
            const cTrackable* a = engine.Trackable(0);
            const cTrackable* b = engine.Trackable(1);
            if (!a->IsSolved() || !b->IsSolved()) continue;
            ++bothTracked;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                    if (a->Assignment()[i] >= 0 && a->Assignment()[i] == b->Assignment()[j]) {
                        EXPECT_TRUE(share) << "frame " << f;
                    }
        }
        // One set of markers: without sharing only the first body finds it.
        if (share) {
            EXPECT_GT(bothTracked, 40);
        } else {
            EXPECT_EQ(bothTracked, 0);
        }
    }
}

// Recorded markers carry the body's asset ID and the marker number.
TEST(cTrackableEngine, LabeledSolve) {
    const struct {
        const char* name;
        std::vector<int> numbers;  // lower numbers of the labels of the frame's markers
        bool solved;
    } cases[] = {
        {"two markers", {1, 2}, false},
        {"three markers", {1, 2, 3}, true},
        {"number beyond the template is ignored", {1, 2, 9}, false},
        {"number 0 counts as marker 1", {0, 2, 3}, true},
    };
    for (const auto& c : cases) {
        cTrackableEngine engine;
        engine.AddTrackable(MakeBody(kTemplate, 5), false);
        for (int n : c.numbers) {
            // Number 9 is placed at slot min(8, 3) = 3, exactly where the fourth marker belongs.
            // Its position would fit, so the expected failure can come from the number alone.
            const int slot = n == 0 ? 0 : std::min(n - 1, 3);
            TrackableFrameMarker m = Marker(kTemplate[slot] + Eigen::Vector3d(1, 1, 1), 0);
            // The asset ID fills the upper 16 bits and the marker number the lower ones: (5 << 16)
            // | 2 is 327682.
            m.label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, (5 << 16) | n);
            engine.AddFrameMarker(m);
        }
        engine.SolveLabeledFrame();
        const cTrackable& body = *engine.Trackable(0);
        EXPECT_EQ(body.CurrentState().tracked, c.solved) << c.name;
        if (c.solved) {
            EXPECT_NEAR(body.CurrentState().x, 1, 1e-4) << c.name;
            EXPECT_NEAR(body.CurrentState().y, 1, 1e-4) << c.name;
        }
    }
}

// The labelled-group search compares a label's upper number with the body's
// list position, while written-back labels carry the asset ID: it fires only
// when the two agree. A distractor within the search radius of the labelled
// markers' average, but not of any single marker, shows which search ran.
TEST(cTrackableEngine, LabelledGroupSearchUsesListPosition) {
    // A flat template: a point off its plane can be near the centroid yet far
    // from every marker.
    const std::vector<Eigen::Vector3d> flat = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.07, 0}, {0.08, 0.09, 0}};
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const auto& p : flat) centroid += p / double(flat.size());
    for (int upper : {0, 5}) {
        cTrackableEngine engine;
        engine.SetRandomSeed(1);
        cTrackable* body = MakeBody(flat, 5);
        TrackableSettings st = body->Settings();
        st.calculationTime = 10000;
        body->SetSettings(st);
        engine.AddTrackable(body, false);
        const double radius = std::sqrt(body->SearchRadiusSq());
        // The centroid is (0.045, 0.04, 0). Going 0.99 of the radius straight up stays within
        // reach of it, while the sideways distance to each marker adds enough to put the point
        // beyond the radius of them all, which the next line asserts.
        const Eigen::Vector3d distractor = centroid + Eigen::Vector3d(0, 0, 0.99 * radius);
        for (const auto& p : flat) ASSERT_GT((distractor - p).norm(), radius);
        for (std::size_t k = 0; k < flat.size(); ++k) {
            TrackableFrameMarker m = Marker(flat[k], 0);
            m.label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindRigidBody, (upper << 16) | int(k + 1));
            engine.AddFrameMarker(m);
        }
        engine.AddFrameMarker(Marker(distractor, 77));
        engine.SolveFrame();
        EXPECT_TRUE(body->CurrentState().tracked);
        // Group search: 4 of 5 candidates in every order; seeded search: the
        // 4 body markers around a seed.
        EXPECT_EQ(engine.EvaluationCount(), upper == 0 ? 120 : 24) << upper;
    }
}

TEST(cTrackableEngine, PastDeadlineSkipsSearchButNotReacquisition) {
    MovingScene scene;
    cTrackableEngine engine;
    engine.AddTrackable(MakeBody(scene.track.templateMarkers, 1), false);
    for (int f = 0; f < 5 && !engine.Trackable(0)->CurrentState().tracked; ++f) {  // acquisition delay
        scene.Fill(engine, 0, 0.0, 0);
        engine.SolveFrame();
    }
    ASSERT_TRUE(engine.Trackable(0)->CurrentState().tracked);

    RunawayClock clock;
    // Must be undone before clock goes out of scope, or later tests would read a destroyed object.
    // The checks from here on are EXPECTs, which do not return early and so cannot skip the reset.
    CameraLibrary::SetCameraManagerServices(&clock);
    scene.Fill(engine, 1, 0.0, 0);  // same labels as before
    engine.SolveFrame();
    EXPECT_TRUE(engine.Trackable(0)->CurrentState().tracked);

    // Labels changed: re-acquisition fails and the search has no time left.
    engine.ClearFrameMarkers();
    for (const auto& p : scene.track.MarkersAt(0.02)) engine.AddFrameMarker(Marker(p, 500));
    engine.SolveFrame();
    // The count covers the latest frame alone, so the searches made during acquisition do not show
    // here.
    EXPECT_EQ(engine.EvaluationCount(), 0);
    EXPECT_FALSE(engine.Trackable(0)->CurrentState().tracked);
    CameraLibrary::SetCameraManagerServices(nullptr);
}

TEST(cTrackableEngine, TooFewCandidatesAroundASeedAreNotEvaluated) {
    cTrackableEngine engine;
    engine.AddTrackable(MakeBody(kTemplate, 1), false);  // minMarkerCount 3
    engine.AddFrameMarker(Marker(kTemplate[0], 1));
    engine.AddFrameMarker(Marker(kTemplate[1], 2));
    // Brings the frame to three markers, enough by number, but this one is far from the others, so
    // no seed has more than two candidates near it.
    engine.AddFrameMarker(Marker({5, 5, 5}, 3));
    engine.SolveFrame();
    EXPECT_EQ(engine.EvaluationCount(), 0);
    // The earlier markers are still in the frame, since solving does not clear it; this one brings
    // the group to the minimum of three.
    engine.AddFrameMarker(Marker(kTemplate[2], 4));
    engine.SolveFrame();
    EXPECT_GT(engine.EvaluationCount(), 0);
    EXPECT_TRUE(engine.Trackable(0)->CurrentState().tracked);
}

}  // namespace
